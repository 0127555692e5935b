// Sizes, rates and times as the progress line and the summary print them.
#pragma once

#include <cstdint>
#include <string>

// The units of sizes and rates: bytes below 1 KiB, then KiB, MiB and GiB.
enum class ByteUnit { Bytes, KiB, MiB, GiB };

// The unit that suits `bytes` on its own: the largest that leaves at least 1.
ByteUnit UnitFor(double bytes);
// "900 B", "2.9 KiB", "4.0 MiB", "1.25 GiB": in the unit that suits it.
std::string ByteSize(std::uint64_t bytes);
// In a given unit, so that several sizes read alike: "0.5 MiB" of "2.9 MiB",
// not "512.0 KiB" of "2.9 MiB".
std::string ByteSize(std::uint64_t bytes, ByteUnit unit);
// ByteSize of a rate, "/s" added: "512.0 KiB/s".
std::string ByteRate(double bytesPerSecond);
// Seconds, with two decimals below ten: "0.42 s", "73.0 s".
std::string Seconds(double seconds);
// Minutes and seconds, rounded up: "0:04", "12:30".
std::string MinutesSeconds(double seconds);
