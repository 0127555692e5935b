// The peak resident memory of this process, for the benchmark drivers' reports.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

// VmHWM of /proc/self/status in KiB, or -1 when it cannot be read.
inline long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0)
      return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}
