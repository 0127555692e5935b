#include "commands.h"

#include "core/attempt.h"
#include "device_search.h"
#include "failure.h"
#include "firmware_image.h"
#include "local_network.h"
#include "nald_session.h"
#include "password_source.h"
#include "signals.h"
#include "upload.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// The device whose password was accepted: the one that answered from the address.
DeviceInfo AcceptingDevice(const PasswordCheck &check, const std::string &ip) {
  if (check.device)
    return *check.device;
  DeviceInfo device;
  device.ip = ip;
  return device;
}

// The interfaces a run searches by: those named with --interface, each of which
// must be able to carry the search, or every interface that can broadcast.
std::vector<std::string> SearchedInterfaces(const Options &options, const PcNetwork &pc) {
  if (options.interfaces.empty())
    return SearchableInterfaces(pc);
  std::vector<std::string> searched;
  for (const std::string &name : options.interfaces) {
    if (const std::string why = WhyUnusable(pc, name); !why.empty())
      throw Failure(ExitCode::Usage, "--interface " + name + ": " + why +
                                         " (interfaces that can be searched: " +
                                         NameList(SearchableInterfaces(pc)) + ")");
    if (std::find(searched.begin(), searched.end(), name) == searched.end())
      searched.push_back(name);
  }
  return searched;
}

// " on pc0, office0": where a search that found nothing went.
std::string SearchedText(const std::vector<std::string> &searched) {
  return " on " + NameList(searched);
}

// What else to try after a search that found nothing: the interfaces it left out
// (when it went out by one only), interfaces that are down, and interfaces that
// are up without an address, where a bridge may be cabled but cannot be searched. `ip` is the
// device's address when known, for an example of an address on its subnet.
std::string NotFoundHint(const std::vector<std::string> &searched, const PcNetwork &pc,
                         const std::string &ip) {
  std::string hint;
  std::vector<std::string> others;
  for (const std::string &name : SearchableInterfaces(pc))
    if (std::find(searched.begin(), searched.end(), name) == searched.end())
      others.push_back(name);
  if (searched.size() == 1 && !others.empty())
    hint += "; other interfaces are up (" + NameList(others) +
            "): search them with --interface NAME, or leave --interface out to search every "
            "interface";
  const std::vector<std::string> down = InterfacesDown(pc);
  if (!down.empty())
    hint += "; " + NameList(down) + (down.size() == 1 ? " is" : " are") +
            " down: a bridge cabled there is searched once it is up, for example `ip link set " +
            down.front() + " up` (as root)";
  const std::vector<std::string> bare = InterfacesWithoutAddress(pc);
  if (!bare.empty()) {
    hint += "; " + NameList(bare) + (bare.size() == 1 ? " is" : " are") +
            " up without an IPv4 address and cannot be searched: a bridge cabled there needs an "
            "address of its subnet on this PC first";
    if (const auto address = ParseIpv4(ip))
      hint += ", for example `ip addr add " +
              Ipv4Text(SuggestedPcAddress(*address & 0xFFFFFF00u, 24, *address, 0)) + "/24 dev " +
              bare.front() + "` (as root) for a bridge with netmask 255.255.255.0";
  }
  return hint;
}

// The refusal of several devices, with the interface each answered on: the one
// searched, or a search by each interface in turn when there were several.
Failure LocatedRefusal(const SeveralDevicesAnswered &several, const Options &options,
                       const std::vector<std::string> &searched) {
  std::map<std::string, std::vector<std::string>> where;
  if (searched.size() == 1) {
    for (const DeviceInfo &device : several.devices())
      where[MacText(device.mac)] = searched;
  } else {
    where = LocateDevices(options.keyMode, several.ip(), searched, options.waitMs);
  }
  return Failure(ExitCode::SeveralDevices,
                 SeveralDevicesReason(several.devices(), several.ip(), where));
}

// How this PC reaches the device's address; nothing for an address text that is
// not one, or without a route.
std::optional<Reach> RouteToDevice(const std::string &ip) {
  const std::optional<std::uint32_t> address = ParseIpv4(ip);
  if (!address)
    return std::nullopt;
  return RouteTo(*address);
}

// The device answered, but the upload could not reach it (UnreachableReason).
struct UnreachableDevice {
  DeviceInfo device;
  std::optional<Reach> reach;
};

// The device answered a search by several interfaces, and the route to it leaves
// by `interface`: the search goes again by that interface alone.
struct SearchByRoute {
  std::string interface;
};

} // namespace

void RunList(const Options &options, Reporter &reporter) {
  const PcNetwork pc = ReadPcNetwork();
  const std::vector<std::string> searched = SearchedInterfaces(options, pc);
  NaldSession session(options.keyMode, options.interfaces);
  std::vector<DeviceInfo> devices = ListDevices(session, options.waitMs);
  if (devices.empty())
    throw Failure(ExitCode::NoDevice, "no device answered within " +
                                          std::to_string(options.waitMs) + " ms" +
                                          SearchedText(searched) + NotFoundHint(searched, pc, ""));
  for (DeviceInfo &device : devices) {
    if (const std::optional<Reach> reach = RouteToDevice(device.ip); reach && reach->direct) {
      device.localInterface = reach->interface;
      device.localAddress = Ipv4Text(reach->local);
    }
    reporter.Listed(device);
  }
  reporter.ListDone(devices.size(), options.waitMs);
}

void RunCheck(const Options &options, Reporter &reporter) {
  const std::string password = ReadPassword(options.passwordFile);
  const PcNetwork pc = ReadPcNetwork();
  const std::vector<std::string> searched = SearchedInterfaces(options, pc);
  std::optional<NaldSession> session;
  session.emplace(options.keyMode, options.interfaces);
  PasswordCheck check;
  try {
    check = SearchAndCheck(*session, options.ip, password, options.waitMs, reporter);
  } catch (const SeveralDevicesAnswered &several) {
    session.reset(); // the library is free for the search by each interface
    throw LocatedRefusal(several, options, searched);
  }
  RequireAcceptedPassword(check, options.ip, options.waitMs, SearchedText(searched),
                          NotFoundHint(searched, pc, options.ip));
  reporter.CheckDone(AcceptingDevice(check, options.ip));
}

void RunUpgrade(const Options &options, Reporter &reporter) {
  // Everything that can be refused is checked before anything is sent.
  const FirmwareImage image = FirmwareImage::Open(options.image);
  const std::string password = ReadPassword(options.passwordFile);
  const PcNetwork pc = ReadPcNetwork();
  const std::vector<std::string> searched = SearchedInterfaces(options, pc);
  std::optional<NaldSession> session;
  session.emplace(options.keyMode, options.interfaces);

  DeleteArpEntry(options.ip);
  // The upload is unicast and goes out by the route to the device: it can go
  // ahead only when that route leaves straight onto the link the device answered
  // on. This is decided before the device hears the password. A search by several
  // interfaces does not tell which one the device answered on: when it found the
  // device, it is made again by the route's interface alone, which also keeps the
  // password request off the other networks.
  std::vector<std::string> searchedNow = searched;
  std::optional<DeviceInfo> answeredBefore;
  PasswordCheck check;
  try {
    for (;;) {
      try {
        check = SearchAndCheck(*session, options.ip, password, options.waitMs, reporter,
                               [&](const DeviceInfo &device) {
                                 std::optional<Reach> reach = RouteToDevice(device.ip);
                                 const std::string on =
                                     searchedNow.size() == 1 ? searchedNow.front() : "";
                                 if (UnreachableReason(pc, device, reach, on))
                                   throw UnreachableDevice{device, std::move(reach)};
                                 if (searchedNow.size() > 1 && reach) {
                                   answeredBefore = device;
                                   throw SearchByRoute{reach->interface};
                                 }
                               });
        break;
      } catch (const SearchByRoute &route) {
        session.reset();
        searchedNow = {route.interface};
        session.emplace(options.keyMode, searchedNow);
      }
    }
    if (!check.device && answeredBefore)
      throw UnreachableDevice{*answeredBefore, RouteToDevice(options.ip)};
  } catch (const SeveralDevicesAnswered &several) {
    session.reset(); // the library is free for the search by each interface
    throw LocatedRefusal(several, options, searched);
  } catch (const UnreachableDevice &unreachable) {
    session.reset();
    const std::string mac = MacText(unreachable.device.mac);
    std::vector<std::string> cabled = searchedNow;
    if (searched.size() > 1)
      cabled = LocateDevices(options.keyMode, options.ip, searched, options.waitMs, mac)[mac];
    const std::string on = cabled.size() == 1 ? cabled.front() : "";
    const std::optional<std::string> reason =
        UnreachableReason(pc, unreachable.device, unreachable.reach, on);
    if (!reason) // it answers by the route's interface after all: its answer was lost
      throw Failure(ExitCode::NoDevice, std::string(NoDeviceMessage) + " (" + options.ip +
                                            " answered the search" + SearchedText(searched) +
                                            " but not the one by " + NameList(searchedNow) +
                                            " alone; try again)");
    throw Failure(ExitCode::Unreachable,
                  options.ip + " answered" + (on.empty() ? "" : " on " + on) + ", but " + *reason);
  }
  RequireAcceptedPassword(check, options.ip, options.waitMs, SearchedText(searched),
                          NotFoundHint(searched, pc, options.ip));

  UploadResult result;
  try {
    result =
        Upload(image, UploadSettings{options.ip, options.timeoutMs, options.blockSize}, reporter);
  } catch (const Interrupted &interrupted) {
    throw Failure(InterruptExitCode(interrupted.signal()),
                  std::string("interrupted by ") + InterruptName(interrupted.signal()) +
                      ": the upload to " + options.ip +
                      " was stopped (the device, if it had answered, was told to discard it); "
                      "it may not have a complete image, upgrade it again before restarting it");
  }
  // The image is read up to its measured size and no further; anything else has
  // ended the upload already. Checked once more, as success is reported on it.
  if (result.bytes != image.size())
    throw Failure(ExitCode::ImageChanged, "sent " + std::to_string(result.bytes) +
                                              " bytes of an image that measured " +
                                              std::to_string(image.size()) + " bytes");
  reporter.UpgradeDone(UpgradeSummary{AcceptingDevice(check, options.ip), result.bytes,
                                      result.seconds, result.sha256});
}
