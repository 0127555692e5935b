// The two requests of the device search and password check, and the rules that
// the window and the command-line front end share.
#pragma once

#include "nald.h"

#include <string_view>

// A password travels in the request's Password field: at most this many bytes.
constexpr std::size_t MaxPasswordLength = NALD_PASSWORD_SIZE;
// Shown, before anything is sent, for a password that does not fit the field.
constexpr const char *PasswordTooLongMessage =
    "The password is too long: an HX300 password has at most 12 characters.";

bool PasswordFits(std::string_view password);

// The discovery request (APDP, operation 0), every other byte zero.
NALD_REQUEST DiscoveryRequest();

// The password request (WDCP, operation 0x10) to the device with hardware address
// `deviceMac`: the password's bytes without a terminator of their own, the rest of
// the 12-byte field zero. Never more than 12 bytes are copied.
NALD_REQUEST PasswordRequest(const uint8_t (&deviceMac)[NALD_MAC_SIZE], std::string_view password);

// A text field of a record up to its terminating zero, never past the field.
template <std::size_t N> std::string_view FieldText(const char (&field)[N]) {
  std::size_t length = 0;
  while (length < N && field[length] != '\0')
    ++length;
  return {field, length};
}

// True when the reply's source address text equals `address` byte for byte:
// letter case and length included, no trimming, no numeric reading.
bool ReplyComesFrom(const NALD_RESPONSE &reply, std::string_view address);

// True when a password reply (WDCP) accepts the password: its Result is 0. Neither
// its operation nor the device that sent it is looked at.
bool ReplyAcceptsPassword(const NALD_RESPONSE &reply);
