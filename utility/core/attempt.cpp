/*
 * Builds the ARP deletion command line and launches it; the parameter text carries its own
 * surrounding spaces, so the address is appended directly.
 */
#include "attempt.h"

#include <shellapi.h>

#include <string>

namespace {
constexpr const char *ArpCommand = "arp.exe";
constexpr const char *ArpDeleteParameter = " -d ";
} // namespace

void DeleteArpEntry(std::string_view address) {
  const std::string parameters = ArpDeleteParameter + std::string(address);
  ShellExecuteA(nullptr, "open", ArpCommand, parameters.c_str(), nullptr, SW_HIDE);
}
