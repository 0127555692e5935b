// The upload of the image by TFTP with the upload core that the window's TFTP
// client also runs on, and how its endings become the command line's outcomes.
#pragma once

#include "firmware_image.h"
#include "reporter.h"

#include <cstdint>
#include <string>

struct UploadSettings {
  std::string host;
  int timeoutMs = 0;
  int blockSize = 0;
};

struct UploadResult {
  double seconds = 0;
  std::uint64_t bytes = 0; // the image's bytes placed in data packets
  std::string sha256;      // of exactly those bytes, in lower-case hex
};

// Writes the image to the device under the remote name "/" and returns what was
// sent and how long it took. Every block's progress goes to the reporter. Throws
// Failure: TFTP timeout (7), the device's TFTP error with its text (8), an image
// that cannot be read (6) or that changed while it was sent (10), anything else
// (9); and Interrupted after Ctrl-C or another stopping signal. Every failure that
// is this side's own tells the device first, so that it drops the partial image
// and takes a new upload at once.
UploadResult Upload(const FirmwareImage &image, const UploadSettings &settings, Reporter &reporter);
