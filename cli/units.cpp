/*
 * Formats sizes, rates and durations for output. UnitFor picks the largest binary unit that leaves
 * a value of at least 1, and InUnit divides by it and prints with that unit's precision, so
 * ByteSize and ByteRate share the same thresholds.
 */
#include "units.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double KiB = 1024.0;
constexpr double MiB = KiB * 1024;
constexpr double GiB = MiB * 1024;

std::string Format(const char *format, double value, const char *unit) {
  char text[48];
  std::snprintf(text, sizeof text, format, value, unit);
  return text;
}

std::string InUnit(double value, ByteUnit unit, const std::string &suffix) {
  switch (unit) {
  case ByteUnit::Bytes:
    return Format("%.0f %s", value, ("B" + suffix).c_str());
  case ByteUnit::KiB:
    return Format("%.1f %s", value / KiB, ("KiB" + suffix).c_str());
  case ByteUnit::MiB:
    return Format("%.1f %s", value / MiB, ("MiB" + suffix).c_str());
  case ByteUnit::GiB:
    // GiB leaves the switch to reach the shared return below, which also catches any value outside
    // the enum.
    break;
  }
  // Example: 1342177280 bytes is 1342177280 / 1073741824 = 1.25, printed "1.25 GiB".
  return Format("%.2f %s", value / GiB, ("GiB" + suffix).c_str());
}

} // namespace

ByteUnit UnitFor(double bytes) {
  if (bytes < KiB)
    return ByteUnit::Bytes;
  if (bytes < MiB)
    return ByteUnit::KiB;
  if (bytes < GiB)
    return ByteUnit::MiB;
  return ByteUnit::GiB;
}

std::string ByteSize(std::uint64_t bytes) {
  const auto value = static_cast<double>(bytes);
  return InUnit(value, UnitFor(value), "");
}

std::string ByteSize(std::uint64_t bytes, ByteUnit unit) {
  return InUnit(static_cast<double>(bytes), unit, "");
}

std::string ByteRate(double bytesPerSecond) {
  // Negative, infinite and NaN rates print as a placeholder and never reach UnitFor.
  if (!std::isfinite(bytesPerSecond) || bytesPerSecond < 0)
    return "-- B/s";
  return InUnit(bytesPerSecond, UnitFor(bytesPerSecond), "/s");
}

std::string Seconds(double seconds) {
  return Format(seconds < 10 ? "%.2f %s" : "%.1f %s", seconds, "s");
}

std::string MinutesSeconds(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0)
    return "-:--";
  // The value is rounded up to whole seconds before being split, so 749.2 s becomes 750 and prints
  // "12:30".
  const auto whole = static_cast<long long>(std::ceil(seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}
