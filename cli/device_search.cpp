/*
 * Searches for devices over a NaldSession and decides whether a password check at one address
 * succeeded. Each search installs a reply handler for its duration through ReplyHandlerScope,
 * sends one discovery request and then dispatches replies until a wait ends or a condition holds;
 * the handler fills local state that the caller reads afterwards. SearchAndCheck waits
 * SameAddressWindowMs longer for other devices at the address, refuses several with
 * SeveralDevicesAnswered, then sends the password to the first device. LocateDevices repeats the
 * discovery by each interface in a session of its own, and RequireAcceptedPassword turns a
 * PasswordCheck into a Failure.
 */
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
  // Clearing the handler here also happens when an exception leaves the search (an interruption,
  // or a throw from BeforePassword), so the session is not left holding a lambda whose captured
  // locals are gone.
  ~ReplyHandlerScope() { session_.OnReply(nullptr); }
  ReplyHandlerScope(const ReplyHandlerScope &) = delete;
  ReplyHandlerScope &operator=(const ReplyHandlerScope &) = delete;

private:
  NaldSession &session_;
};

// Two devices that answer from one address cannot be told apart by it: the one
// that checks the password may not be the one that receives the image.
void RefuseSeveralDevices(const std::vector<DeviceInfo> &devices, std::string_view ip) {
  if (devices.size() >= 2)
    throw SeveralDevicesAnswered(devices, ip);
}

} // namespace

SeveralDevicesAnswered::SeveralDevicesAnswered(std::vector<DeviceInfo> devices, std::string_view ip)
    : Failure(ExitCode::SeveralDevices, SeveralDevicesReason(devices, ip, {})),
      devices_(std::move(devices)), ip_(ip) {}

std::string SeveralDevicesReason(const std::vector<DeviceInfo> &devices, std::string_view ip,
                                 const std::map<std::string, std::vector<std::string>> &where) {
  // By hardware address: the order of their replies is chance, the text is not.
  std::vector<DeviceInfo> sorted = devices;
  std::sort(sorted.begin(), sorted.end(),
            [](const DeviceInfo &a, const DeviceInfo &b) { return a.mac < b.mac; });
  std::string which;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // Joins with commas and a final " and ", so three devices read "a, b and c".
    which += i == 0 ? "" : (i + 1 == sorted.size() ? " and " : ", ");
    const std::string mac = MacText(sorted[i].mac);
    which += mac + " (\"" + sorted[i].name + "\")";
    if (const auto found = where.find(mac); found != where.end() && !found->second.empty()) {
      which += " on ";
      for (std::size_t n = 0; n < found->second.size(); ++n)
        which += (n == 0 ? "" : ", ") + found->second[n];
    }
  }
  return std::to_string(devices.size()) + " devices answered from " + std::string(ip) + ": " +
         which +
         "; nothing was sent to them. Give each a different address (or connect only one) and "
         "try again";
}

std::map<std::string, std::vector<std::string>>
LocateDevices(int keyMode, std::string_view ip, const std::vector<std::string> &interfaces,
              DWORD waitMs, const std::optional<std::string> &wanted) {
  std::map<std::string, std::vector<std::string>> where;
  for (const std::string &interface : interfaces) {
    // Each session is limited to one interface, so every reply handled here tells the interface it
    // came by. The scope is declared after the session, so the handler is cleared before the
    // session ends.
    NaldSession session(keyMode, {interface});
    bool found = false;
    const ReplyHandlerScope scope(session, [&](const NALD_RESPONSE &reply) {
      if (reply.Protocol != APDP || !ReplyComesFrom(reply, ip))
        return;
      const std::string mac = MacText(DeviceFromReply(reply).mac);
      std::vector<std::string> &on = where[mac];
      if (std::find(on.begin(), on.end(), interface) == on.end())
        on.push_back(interface);
      // Without `wanted`, found stays false and the search goes on by every interface.
      found = found || (wanted && mac == *wanted);
    });
    session.Send(DiscoveryRequest());
    session.DispatchUntil(waitMs, [&] { return found; });
    if (found)
      break;
  }
  return where;
}

std::vector<DeviceInfo> ListDevices(NaldSession &session, DWORD waitMs) {
  std::vector<DeviceInfo> devices;
  const ReplyHandlerScope scope(session, [&](const NALD_RESPONSE &reply) {
    if (reply.Protocol != APDP)
      return;
    DeviceInfo device = DeviceFromReply(reply);
    // A reply counts as a known device only when both its address and its hardware address match;
    // one device answering from two addresses appears twice.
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
                             DWORD waitMs, Reporter &reporter,
                             const BeforePassword &beforePassword) {
  PasswordCheck check;
  // Every hardware address that answered from the address, in order.
  std::vector<DeviceInfo> atAddress;
  // Until the request has gone, WDCP replies are ignored, so a stray one cannot count as the
  // answer.
  bool passwordSent = false;
  bool answered = false;
  // Replies after the wait (a late acceptance or refusal) change nothing.
  const ReplyHandlerScope scope(session, [&](const NALD_RESPONSE &reply) {
    if (reply.Protocol == APDP) {
      if (!ReplyComesFrom(reply, ip))
        return;
      DeviceInfo device = DeviceFromReply(reply);
      // Compared by hardware address alone, since every entry here answered from the same address;
      // a device that repeats its reply is kept once.
      const bool known =
          std::any_of(atAddress.begin(), atAddress.end(),
                      [&](const DeviceInfo &seen) { return seen.mac == device.mac; });
      if (!known)
        atAddress.push_back(std::move(device));
    } else if (reply.Protocol == WDCP && passwordSent && ReplyComesFrom(reply, ip)) {
      answered = true;
      PasswordAnswer answer{std::string(FieldText(reply.SourceIp)), ReplyAcceptsPassword(reply),
                            reply.WdcpPart.Result, reply.WdcpPart.ResultDetail};
      // Only the first acceptance and the first refusal are kept and reported. An acceptance after
      // a refusal still sets accepted, and RequireAcceptedPassword tests accepted first.
      if (answer.accepted && !check.accepted) {
        check.accepted = true;
        reporter.Password(answer);
      } else if (!answer.accepted && !check.refusal) {
        check.refusal = answer;
        reporter.Password(answer);
      }
    }
  });

  const DWORD start = GetTickCount();
  auto remaining = [&](DWORD limit) {
    // Unsigned subtraction stays correct when the tick count wraps. With a limit of 2000, 1950
    // elapsed leaves 50 and 2100 elapsed leaves 0.
    const DWORD elapsed = GetTickCount() - start;
    return elapsed >= limit ? DWORD{0} : limit - elapsed;
  };
  session.Send(DiscoveryRequest());
  session.DispatchUntil(waitMs, [&] { return !atAddress.empty(); });
  if (atAddress.empty())
    return check;
  // Others at the same address have a little longer to answer.
  session.DispatchFor(std::min(SameAddressWindowMs, remaining(waitMs)));
  RefuseSeveralDevices(atAddress, ip);

  check.device = atAddress.front();
  // Runs before the device is reported or hears the password, so a throw here leaves no password
  // request sent.
  if (beforePassword)
    beforePassword(*check.device);
  reporter.Found(*check.device);
  std::uint8_t mac[NALD_MAC_SIZE];
  std::copy(check.device->mac.begin(), check.device->mac.end(), mac);
  session.Send(PasswordRequest(mac, password));
  passwordSent = true;
  // Ends early on a password answer, or when another device appears at the address, which the next
  // line then refuses.
  session.DispatchUntil(remaining(waitMs), [&] { return answered || atAddress.size() > 1; });
  RefuseSeveralDevices(atAddress, ip);
  return check;
}

void RequireAcceptedPassword(const PasswordCheck &check, std::string_view ip, DWORD waitMs,
                             std::string_view searched, std::string_view hint) {
  if (check.accepted)
    return;
  const std::string address(ip);
  const std::string wait = std::to_string(waitMs) + " ms";
  // Without a device, nothing answered from the address; with one but no acceptance, the outcome
  // is either a refusal or silence.
  if (!check.device)
    throw Failure(ExitCode::NoDevice, std::string(NoDeviceMessage) + " (no reply from " + address +
                                          " within " + wait + std::string(searched) + ")" +
                                          std::string(hint));
  if (check.refusal)
    throw Failure(ExitCode::PasswordRefused,
                  std::string(PasswordRefusedMessage) + " (" + address +
                      " refused the password: result " + std::to_string(check.refusal->result) +
                      ", detail " + std::to_string(check.refusal->detail) + ")");
  throw Failure(ExitCode::NoPasswordAnswer,
                address + " answered the search but not the password check within " + wait);
}
