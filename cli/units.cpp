#include "units.h"

#include <cmath>
#include <cstdio>

namespace {

std::string Format(const char *format, double value, const char *unit) {
  char text[48];
  std::snprintf(text, sizeof text, format, value, unit);
  return text;
}

std::string Scaled(double value, const char *suffix) {
  constexpr double KiB = 1024.0;
  constexpr double MiB = KiB * 1024;
  constexpr double GiB = MiB * 1024;
  const std::string unitSuffix = suffix;
  if (value < KiB)
    return Format("%.0f %s", value, ("B" + unitSuffix).c_str());
  if (value < MiB)
    return Format("%.1f %s", value / KiB, ("KiB" + unitSuffix).c_str());
  if (value < GiB)
    return Format("%.1f %s", value / MiB, ("MiB" + unitSuffix).c_str());
  return Format("%.2f %s", value / GiB, ("GiB" + unitSuffix).c_str());
}

} // namespace

std::string ByteSize(std::uint64_t bytes) {
  return Scaled(static_cast<double>(bytes), "");
}

std::string ByteRate(double bytesPerSecond) {
  if (!std::isfinite(bytesPerSecond) || bytesPerSecond < 0)
    return "-- B/s";
  return Scaled(bytesPerSecond, "/s");
}

std::string Seconds(double seconds) {
  return Format(seconds < 10 ? "%.2f %s" : "%.1f %s", seconds, "s");
}

std::string MinutesSeconds(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0)
    return "-:--";
  const auto whole = static_cast<long long>(std::ceil(seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}
