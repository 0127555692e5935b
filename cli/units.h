// Sizes, rates and times as the progress line and the summary print them.
#pragma once

#include <cstdint>
#include <string>

// "900 B", "2.9 KiB", "4.0 MiB", "1.25 GiB".
std::string ByteSize(std::uint64_t bytes);
// ByteSize of a rate, "/s" added: "512.0 KiB/s".
std::string ByteRate(double bytesPerSecond);
// Seconds, with two decimals below ten: "0.42 s", "73.0 s".
std::string Seconds(double seconds);
// Minutes and seconds, rounded up: "0:04", "12:30".
std::string MinutesSeconds(double seconds);
