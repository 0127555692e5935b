// IPv4 addresses: 4 bytes in network order in packets, dotted-decimal text in a
// 16-byte field of the records.
#pragma once

#include "nald.h"

#include <array>
#include <cstdint>
#include <span>

namespace nald {

// An IPv4 address as its 4 bytes travel, first byte first (network order).
using Ipv4Address = std::array<std::uint8_t, 4>;

using AddressTextField = std::span<char, NALD_IP_TEXT_SIZE>;
using ConstAddressTextField = std::span<const char, NALD_IP_TEXT_SIZE>;

// The address that a text field names, by the rule of inet_addr() (dotted forms with
// decimal, octal or hex parts). The field is read up to its first zero byte and never
// past its 16 bytes. A text that names no address gives 255.255.255.255.
Ipv4Address Ipv4FromText(ConstAddressTextField text);

// Writes the address as dotted decimal ("192.168.1.225") and zero bytes after it;
// at most 15 characters, so the field always holds a terminating zero.
void Ipv4ToText(const Ipv4Address &address, AddressTextField text);

} // namespace nald
