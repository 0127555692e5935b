// The upload of the image by TFTP with the window's TFTP client (TIdTrivialFTP),
// and how its endings become the command line's outcomes.
#pragma once

#include "firmware_image.h"
#include "reporter.h"

#include <string>

struct UploadSettings {
  std::string host;
  int timeoutMs = 0;
  int blockSize = 0;
};

// Writes the image to the device under the remote name "/" and returns the time it
// took in seconds. Every block's progress goes to the reporter. Throws Failure:
// TFTP timeout (7), the device's TFTP error with its text (8), an image that can
// no longer be opened (6), anything else (9); and Interrupted after Ctrl-C or
// SIGTERM, once the socket is closed.
double Upload(const FirmwareImage &image, const UploadSettings &settings, Reporter &reporter);
