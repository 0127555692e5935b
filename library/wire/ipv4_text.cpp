/*
 * Converts between the 4-byte address and its text field. Parsing hands a terminated copy to
 * inet_addr; writing puts each byte in decimal with dots between.
 */
#include "wire/ipv4_text.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace nald {

Ipv4Address Ipv4FromText(ConstAddressTextField text) {
  // The field need not hold a terminator: give inet_addr() a terminated copy.
  char terminated[NALD_IP_TEXT_SIZE + 1] = {};
  // All 16 bytes are copied; the 17th element stays zero, so inet_addr stops at the field's end at
  // the latest.
  std::memcpy(terminated, text.data(), text.size());
  const in_addr_t networkOrder = inet_addr(terminated);
  Ipv4Address address;
  // inet_addr returns network order, whose bytes in memory are already first byte first.
  std::memcpy(address.data(), &networkOrder, address.size());
  return address;
}

void Ipv4ToText(const Ipv4Address &address, AddressTextField text) {
  char *at = text.data();
  char *const end = text.data() + text.size();
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i != 0) {
      *at++ = '.';
    }
    at = std::to_chars(at, end, address[i]).ptr; // at most "255.255.255.255": 15
  }
  std::memset(at, 0, static_cast<std::size_t>(end - at));
}

} // namespace nald
