#include "device_search.h"

#include "core/attempt.h"
#include "core/device_requests.h"
#include "failure.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>
#include <tuple>

namespace {

// Dotted addresses in numeric order (192.168.1.9 before 192.168.1.10); a text
// that is not one sorts after them, by its bytes.
auto SortKey(const DeviceInfo &device) {
  in_addr address{};
  const bool numeric = inet_pton(AF_INET, device.ip.c_str(), &address) == 1;
  return std::make_tuple(!numeric, numeric ? ntohl(address.s_addr) : 0u, device.ip, device.mac);
}

// The reply handler of a search refers to the search's own values: it goes with
// them, also when an interruption ends the search.
class ReplyHandlerScope {
public:
  ReplyHandlerScope(NaldSession &session, NaldSession::ReplyHandler handler) : session_(session) {
    session_.OnReply(std::move(handler));
  }
  ~ReplyHandlerScope() { session_.OnReply(nullptr); }
  ReplyHandlerScope(const ReplyHandlerScope &) = delete;
  ReplyHandlerScope &operator=(const ReplyHandlerScope &) = delete;

private:
  NaldSession &session_;
};

} // namespace

std::vector<DeviceInfo> ListDevices(NaldSession &session, DWORD waitMs) {
  std::vector<DeviceInfo> devices;
  const ReplyHandlerScope scope(session, [&](const NALD_RESPONSE &reply) {
    if (reply.Protocol != APDP)
      return;
    DeviceInfo device = DeviceFromReply(reply);
    const bool known = std::any_of(devices.begin(), devices.end(), [&](const DeviceInfo &seen) {
      return seen.ip == device.ip && seen.mac == device.mac;
    });
    if (!known)
      devices.push_back(std::move(device));
  });
  session.Send(DiscoveryRequest());
  session.DispatchFor(waitMs);
  std::sort(devices.begin(), devices.end(),
            [](const DeviceInfo &a, const DeviceInfo &b) { return SortKey(a) < SortKey(b); });
  return devices;
}

PasswordCheck SearchAndCheck(NaldSession &session, std::string_view ip, std::string_view password,
                             DWORD waitMs, Reporter &reporter) {
  PasswordCheck check;
  // Replies after the wait (a late acceptance or refusal) change nothing.
  const ReplyHandlerScope scope(session, [&](const NALD_RESPONSE &reply) {
    if (reply.Protocol == APDP) {
      if (!ReplyComesFrom(reply, ip))
        return;
      if (!check.device) {
        check.device = DeviceFromReply(reply);
        reporter.Found(*check.device);
      }
      session.Send(PasswordRequest(reply.DeviceMac, password));
    } else if (reply.Protocol == WDCP) {
      PasswordAnswer answer{std::string(FieldText(reply.SourceIp)), ReplyAcceptsPassword(reply),
                            reply.WdcpPart.Result, reply.WdcpPart.ResultDetail};
      if (answer.accepted && !check.accepted) {
        check.accepted = true;
        reporter.Password(answer);
      } else if (!answer.accepted && !check.refusal) {
        check.refusal = answer;
        reporter.Password(answer);
      }
    }
  });
  session.Send(DiscoveryRequest());
  session.DispatchFor(waitMs);
  return check;
}

void RequireAcceptedPassword(const PasswordCheck &check, std::string_view ip, DWORD waitMs) {
  if (check.accepted)
    return;
  const std::string address(ip);
  const std::string wait = std::to_string(waitMs) + " ms";
  if (!check.device)
    throw Failure(ExitCode::NoDevice, std::string(NoDeviceMessage) + " (no reply from " + address +
                                          " within " + wait + ")");
  if (check.refusal)
    throw Failure(ExitCode::PasswordRefused,
                  std::string(PasswordRefusedMessage) + " (" + address +
                      " refused the password: result " + std::to_string(check.refusal->result) +
                      ", detail " + std::to_string(check.refusal->detail) + ")");
  throw Failure(ExitCode::NoPasswordAnswer,
                address + " answered the search but not the password check within " + wait);
}
