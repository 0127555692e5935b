// How the simulated device's TFTP write server behaves, and the faults it commits.
#pragma once

#include "tftp/tftp_packets.h"

#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <string>

namespace hx300sim {

struct TftpSettings {
  in_addr_t address = 0; // network byte order
  std::uint16_t port = tftp::kServerPort;
  // Wait for the next data packet this long before repeating the last answer...
  std::chrono::milliseconds timeout{1000};
  // ...this many times, then give the upload up.
  int retries = 5;
  // Larger images are refused with error 3.
  std::uint64_t maxImageSize = 64ull << 20;
  // Answer every write request with an acknowledgement of block 0 (512-byte blocks),
  // whatever options it asks for.
  bool plainAck = false;
  // Send each acknowledgement of a data block this long after the block came, as a slow
  // device would; the wait for the next block starts when it has gone out. 0: at once.
  std::chrono::milliseconds ackDelay{0};
};

struct TftpErrorFault {
  // Data block number (counted from 1 within the upload); 0: the write request.
  std::uint64_t block = 0;
  std::uint16_t code = 0;
  std::string message;
};

struct TftpFaults {
  // Leave out the acknowledgement of the Nth data block (0: the answer to the write
  // request) the first time it is due; repeats of it are sent.
  std::optional<std::uint64_t> dropAck;
  // Leave out the acknowledgement of the last data block the first time it is due.
  bool dropLastAck = false;
  // Lose the first copy of the Nth data block (counted from 1) on its way in: the server
  // takes no notice of it, so its timer repeats the acknowledgement of the block before.
  std::optional<std::uint64_t> dropData;
  // The same for the last data block (the first one shorter than the block size).
  bool dropLastData = false;
  // Send the acknowledgement of the Nth data block (0: the answer to the write request)
  // twice, back to back, the first time it is due, as a duplicating segment would.
  std::optional<std::uint64_t> duplicateAck;
  // Answer a data block (or the write request) with an error packet and end the upload.
  std::optional<TftpErrorFault> error;
  // Answer the write request from one new port and acknowledge data from another.
  bool replyPortOther = false;
  // The faults act in the first N uploads only (unset: in every upload).
  std::optional<std::uint64_t> uploads;
};

} // namespace hx300sim
