#include "commands.h"

#include "core/attempt.h"
#include "device_search.h"
#include "failure.h"
#include "firmware_image.h"
#include "nald_session.h"
#include "password_source.h"
#include "signals.h"
#include "upload.h"

#include <string>

namespace {

// The device whose password was accepted: the one that answered from the address.
DeviceInfo AcceptingDevice(const PasswordCheck &check, const std::string &ip) {
  if (check.device)
    return *check.device;
  DeviceInfo device;
  device.ip = ip;
  return device;
}

} // namespace

void RunList(const Options &options, Reporter &reporter) {
  NaldSession session(options.keyMode);
  const std::vector<DeviceInfo> devices = ListDevices(session, options.waitMs);
  if (devices.empty())
    throw Failure(ExitCode::NoDevice,
                  "no device answered within " + std::to_string(options.waitMs) + " ms");
  for (const DeviceInfo &device : devices)
    reporter.Listed(device);
  reporter.ListDone(devices.size(), options.waitMs);
}

void RunCheck(const Options &options, Reporter &reporter) {
  const std::string password = ReadPassword(options.passwordFile);
  NaldSession session(options.keyMode);
  const PasswordCheck check =
      SearchAndCheck(session, options.ip, password, options.waitMs, reporter);
  RequireAcceptedPassword(check, options.ip, options.waitMs);
  reporter.CheckDone(AcceptingDevice(check, options.ip));
}

void RunUpgrade(const Options &options, Reporter &reporter) {
  // Everything that can be refused is checked before anything is sent.
  const FirmwareImage image = CheckImage(options.image);
  const std::string password = ReadPassword(options.passwordFile);
  NaldSession session(options.keyMode);

  DeleteArpEntry(options.ip);
  const PasswordCheck check =
      SearchAndCheck(session, options.ip, password, options.waitMs, reporter);
  RequireAcceptedPassword(check, options.ip, options.waitMs);

  double seconds = 0;
  try {
    seconds =
        Upload(image, UploadSettings{options.ip, options.timeoutMs, options.blockSize}, reporter);
  } catch (const Interrupted &interrupted) {
    throw Failure(InterruptExitCode(interrupted.signal()),
                  std::string("interrupted by ") + InterruptName(interrupted.signal()) +
                      ": the upload to " + options.ip +
                      " was stopped; the device may not have a complete image, upgrade it "
                      "again before restarting it");
  }
  reporter.UpgradeDone(
      UpgradeSummary{AcceptingDevice(check, options.ip), image.size, seconds, image.sha256});
}
