// Uploads one file with TIdTrivialFTP::Put and reports how long it took, without
// a window or an application object: the client's own cost per block, for
// bench/tftp_throughput to set beside other TFTP clients.
//
//   tftp_put_driver HOST FILE BLOCK_SIZE [--remote NAME] [--anti-freeze]
//
// NAME is the remote file name ("/" unless given). --anti-freeze adds an active
// TIdAntiFreeze with OnlyWhenIdle False, as the window has, so that the thread's
// messages are processed after every datagram (here without an application
// object: the raw message loop).
//
// Prints one line of key=value pairs: seconds (the whole Put), work_seconds (the
// first work event to the end of work), bytes, blocks and peak_rss_kib (VmHWM of
// this process after the upload). Exit code 0 on success, 1 when Put failed (the
// exception's text goes to standard error), 2 on bad arguments.
#include "indy/id_anti_freeze.h"
#include "indy/id_exceptions.h"
#include "indy/id_trivial_ftp.h"
#include "peak_resident.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Notes the time of the first work event and of the end of work, and the count.
struct WorkClock {
  void Work(TObject *, TWorkMode, int count) {
    if (blocks++ == 0)
      first = Clock::now();
    bytes = count;
  }
  void WorkEnd(TObject *, TWorkMode) { end = Clock::now(); }

  Clock::time_point first;
  Clock::time_point end;
  long blocks = 0;
  int bytes = 0;
};

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char **argv) {
  bool withAntiFreeze = false;
  std::string remote = "/";
  bool usable = argc >= 4;
  for (int i = 4; usable && i < argc; ++i) {
    if (std::strcmp(argv[i], "--anti-freeze") == 0)
      withAntiFreeze = true;
    else if (std::strcmp(argv[i], "--remote") == 0 && i + 1 < argc)
      remote = argv[++i];
    else
      usable = false;
  }
  if (!usable) {
    std::fprintf(stderr, "usage: %s HOST FILE BLOCK_SIZE [--remote NAME] [--anti-freeze]\n",
                 argv[0]);
    return 2;
  }
  char *end = nullptr;
  const long blockSize = std::strtol(argv[3], &end, 10);
  if (*end != '\0' || blockSize <= 0 || blockSize > 65535) {
    std::fprintf(stderr, "%s: bad block size '%s'\n", argv[0], argv[3]);
    return 2;
  }

  std::unique_ptr<TIdAntiFreeze> antiFreeze;
  if (withAntiFreeze) {
    antiFreeze = std::make_unique<TIdAntiFreeze>(nullptr);
    antiFreeze->OnlyWhenIdle = false;
  }
  WorkClock clock;
  TIdTrivialFTP client(nullptr);
  client.Host = argv[1];
  client.RequestedBlockSize = static_cast<int>(blockSize);
  client.OnWork = TWorkEvent(&clock, &WorkClock::Work);
  client.OnWorkEnd = TWorkEndEvent(&clock, &WorkClock::WorkEnd);

  const auto start = Clock::now();
  try {
    client.Put(argv[2], AnsiString(remote));
  } catch (const Exception &e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.Message.c_str());
    return 1;
  }
  const auto finish = Clock::now();

  std::printf("seconds=%.6f work_seconds=%.6f bytes=%d blocks=%ld peak_rss_kib=%ld\n",
              Seconds(finish - start), clock.blocks > 0 ? Seconds(clock.end - clock.first) : 0.0,
              clock.bytes, clock.blocks, PeakResidentKiB());
  return 0;
}
