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
  const FirmwareImage image = FirmwareImage::Open(options.image);
  const std::string password = ReadPassword(options.passwordFile);
  NaldSession session(options.keyMode);

  DeleteArpEntry(options.ip);
  const PasswordCheck check =
      SearchAndCheck(session, options.ip, password, options.waitMs, reporter);
  RequireAcceptedPassword(check, options.ip, options.waitMs);

  UploadResult result;
  try {
    result =
        Upload(image, UploadSettings{options.ip, options.timeoutMs, options.blockSize}, reporter);
  } catch (const Interrupted &interrupted) {
    throw Failure(InterruptExitCode(interrupted.signal()),
                  std::string("interrupted by ") + InterruptName(interrupted.signal()) +
                      ": the upload to " + options.ip +
                      " was stopped and the device told to discard it; it may not have a "
                      "complete image, upgrade it again before restarting it");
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
