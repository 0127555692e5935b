/*
 * Builds the discovery and password request records sent during the device search, and reads the
 * reply fields that the front ends test.
 */
#include "device_requests.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint8_t DiscoveryOperation = 0;
constexpr uint8_t PasswordOperation = 0x10;
} // namespace

bool PasswordFits(std::string_view password) {
  return password.size() <= MaxPasswordLength;
}

NALD_REQUEST DiscoveryRequest() {
  NALD_REQUEST request;
  // The whole record is zeroed first, so padding and every field not assigned below go out as zero
  // bytes.
  std::memset(&request, 0, sizeof request);
  request.Protocol = APDP;
  request.Operation = DiscoveryOperation;
  return request;
}

NALD_REQUEST PasswordRequest(const uint8_t (&deviceMac)[NALD_MAC_SIZE], std::string_view password) {
  NALD_REQUEST request;
  std::memset(&request, 0, sizeof request);
  request.Protocol = WDCP;
  request.Operation = PasswordOperation;
  request.WdcpPart.Config.ConfigValue = 0;
  std::memcpy(request.TargetMac, deviceMac, NALD_MAC_SIZE);
  std::memcpy(request.Password, password.data(), std::min(password.size(), MaxPasswordLength));
  return request;
}

bool ReplyComesFrom(const NALD_RESPONSE &reply, std::string_view address) {
  // The comparison reads SourceIp only up to its first zero or the field's end, never beyond it.
  return FieldText(reply.SourceIp) == address;
}

bool ReplyAcceptsPassword(const NALD_RESPONSE &reply) {
  return reply.WdcpPart.Result == 0;
}
