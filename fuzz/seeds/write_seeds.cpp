// Writes the packet seeds of the reply and TFTP targets: the replies and answers that
// the simulated device (tools/hx300-sim, its own implementation of the packets) gives to
// the requests that the targets keep, framed as the targets read their inputs. The
// profile and form seeds are files of the utility and need no writing.
//
//   fuzz_seeds FUZZ_FOLDER    writes FUZZ_FOLDER/<target>/corpus/<seed>
#include "../nald_reply/reply_scene.h"
#include "../tftp_write/tftp_script.h"

#include "management/device_state.h"
#include "management/replies.h"
#include "management/request.h"
#include "tftp/option_negotiation.h"
#include "tftp/tftp_packets.h"

#include <arpa/inet.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Must equal the address that the scene's requests target; the static_assert stops the build if
// the two differ.
constexpr hx300sim::wire::Mac kDeviceMac{0x02, 0x00, 0x00, 0x00, 0x01, 0x25};
static_assert(kDeviceMac == nald_fuzz::kDevice);

// Creates the folder and any parents on every call and replaces a file of the same name, written
// in binary so that no byte is changed.
void Write(const fs::path &folder, const std::string &name, const Bytes &bytes) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The kept request of `family` in a scene, as the device reads it.
hx300sim::Request DeviceView(const nald::FamilyTable &families, nald::Family family,
                             nald::KeyMode mode) {
  // Every scene here sets all five family bits, so each family has a kept packet to dereference.
  const auto packet = families.KeptPacket(family);
  auto request = hx300sim::ParseRequest(*packet, mode);
  // A request that the simulated device cannot parse ends the program with status 1 instead of
  // writing seeds from it.
  if (const auto *why = std::get_if<std::string>(&request)) {
    std::fprintf(stderr, "fuzz_seeds: the device does not read the request: %s\n", why->c_str());
    std::exit(1);
  }
  return std::get<hx300sim::Request>(request);
}

void WriteReplySeeds(const fs::path &folder) {
  // The same address that RequestOf writes as the first IpSettings address.
  const hx300sim::DeviceState device = hx300sim::DefaultDeviceState(inet_addr("192.168.1.225"));
  // Each key mode with the first requests, and the utility's mode after a few more.
  const nald_fuzz::ReplyScene scenes[] = {{nald::kKeyMode1, 0x1F, 0},
                                          {nald::kKeyMode2, 0x1F, 0},
                                          {0, 0x1F, 0},
                                          {nald::kKeyMode2, 0x1F, 3}};
  // SceneBytes of the last scene is {2, 0x7F}: index 2 of kModes, and 0x1F | 3 << 5.
  for (const nald_fuzz::ReplyScene &scene : scenes) {
    {
      const nald::KeyMode mode = scene.mode;
      const std::uint8_t earlier = scene.earlierRequests;
      // BuildScene builds into a new table, so each scene gets its own.
      nald::FamilyTable families;
      nald_fuzz::BuildScene(scene, families);
      const auto sceneBytes = nald_fuzz::SceneBytes(scene);
      // The suffixes keep the scenes apart: the three scenes without earlier requests differ in
      // mode, and the fourth adds -seq3, so no seed overwrites another.
      const std::string suffix =
          "-mode" + std::to_string(mode) + (earlier != 0 ? "-seq" + std::to_string(earlier) : "");
      // Frames each seed the way the reply target reads its input: the two scene bytes, then the
      // reply as its datagram.
      auto seed = [&](const std::string &name, const Bytes &reply) {
        Bytes input(sceneBytes.begin(), sceneBytes.end());
        input.insert(input.end(), reply.begin(), reply.end());
        Write(folder, name + suffix, input);
      };
      using nald::Family;
      const auto apdp = DeviceView(families, Family::ApdpAndConfigQuery, mode);
      seed("apdp", hx300sim::DiscoveryReply(apdp, device, kDeviceMac));
      // A ConfigQuery answers the same family's kept packet: the same sequence number,
      // asked with the ConfigQuery id.
      Bytes query(families.KeptPacket(Family::ApdpAndConfigQuery)->begin(),
                  families.KeptPacket(Family::ApdpAndConfigQuery)->end());
      query[4] = ConfigQuery;
      // std::get throws here if the device rejects the edited packet, whereas DeviceView reports
      // the reason and exits.
      const auto queryView = std::get<hx300sim::Request>(hx300sim::ParseRequest(query, mode));
      seed("config-query", hx300sim::ConfigQueryReply(queryView, device, kDeviceMac, mode));
      seed("ip-settings", hx300sim::ResultReply(DeviceView(families, Family::IpSettings, mode),
                                                kDeviceMac, mode, {}));
      const auto wdcp = DeviceView(families, Family::Wdcp, mode);
      seed("wdcp-accepted", hx300sim::ResultReply(wdcp, kDeviceMac, mode, {}));
      // The accepted and refused seeds answer the same request and differ only in the last
      // argument of ResultReply.
      seed("wdcp-refused", hx300sim::ResultReply(wdcp, kDeviceMac, mode, {1, 2}));
      const auto block = DeviceView(families, Family::BlockTransfer, mode);
      seed("block-written", hx300sim::ResultReply(block, kDeviceMac, mode, {}));
      // No seed answers the BareCommand request, though every scene builds it.
      seed("block-read", hx300sim::BlockReadReply(block, kDeviceMac, device, {}));
    }
  }
}

// Passes the utility's write request for blockSize through the simulator's parser and option
// negotiation, and returns the option acknowledgement the device would send; std::get throws if
// the request does not parse.
Bytes OptionAckTo(int blockSize) {
  const auto request =
      hx300sim::tftp::ParseTransferRequest(Indy::TFTP::WriteRequest("/", "octet", blockSize));
  const auto negotiated =
      hx300sim::tftp::NegotiateOptions(std::get<hx300sim::tftp::TransferRequest>(request).options);
  return hx300sim::tftp::OptionAckPacket(negotiated.acknowledged);
}

void WriteTftpSeeds(const fs::path &folder) {
  using hx300sim::tftp::AckPacket;
  using hx300sim::tftp::ErrorPacket;
  using tftp_fuzz::Script;
  // Indices into tftp_fuzz::kSenders: the peer's port, the host's other port, and the neighbour's
  // two ports.
  constexpr std::size_t kPeer = 0, kOtherPort = 1, kNeighbour = 2, kNeighbourTftpPort = 3;
  auto seed = [&](const std::string &name, const Script &script) {
    Write(folder, name, script.bytes());
  };
  const Bytes oack1024 = OptionAckTo(1024);
  // With a block size of 1024, 3000 bytes go as blocks of 1024, 1024 and 952, with one kAckLast
  // each.
  seed("upload-1024", Script(3000).Datagram(kPeer, oack1024).Repeat(tftp_fuzz::kAckLast, 3));
  // 2048 bytes fill two blocks exactly, so a third, empty block ends the transfer and takes the
  // third acknowledgement.
  seed("upload-exact-blocks",
       Script(2048).Datagram(kPeer, oack1024).Repeat(tftp_fuzz::kAckLast, 3));
  seed("upload-empty-image", Script(0).Datagram(kPeer, oack1024).Event(tftp_fuzz::kAckLast));
  // 40 bytes at a block size of 8 make five full blocks and an empty sixth, which is why there are
  // six acknowledgements.
  seed("upload-8", Script(40).Datagram(kPeer, OptionAckTo(8)).Repeat(tftp_fuzz::kAckLast, 6));
  // An acknowledgement of block 0 answers the request in place of an option acknowledgement, so no
  // options are negotiated.
  seed("upload-plain-ack",
       Script(1300).Datagram(kPeer, AckPacket(0)).Repeat(tftp_fuzz::kAckLast, 3));
  seed("upload-spelled-out", Script(2500)
                                 .Datagram(kPeer, oack1024)
                                 .Datagram(kPeer, AckPacket(1))
                                 .Datagram(kPeer, AckPacket(2))
                                 .Datagram(kPeer, AckPacket(3)));
  // A device repeats its last answer a full retransmission timer (1000 ms: 20 time
  // steps) after it; a copy made on the way comes at once.
  constexpr std::uint8_t kDeviceTimer = 20;
  // The code byte keeps the steps above its low three bits: 20 << 3 | 7 gives 167 for the delayed
  // kAckPrevious.
  seed("repeats", Script(3000)
                      .Datagram(kPeer, oack1024)
                      .Event(tftp_fuzz::kAckPrevious, kDeviceTimer)
                      .Event(tftp_fuzz::kAckLast)
                      .Datagram(kPeer, oack1024, kDeviceTimer)
                      .Repeat(tftp_fuzz::kAckLast, 2));
  seed("duplicated-acks", Script(4000)
                              .Datagram(kPeer, oack1024)
                              .Event(tftp_fuzz::kAckLast)
                              .Event(tftp_fuzz::kAckPrevious)
                              .Event(tftp_fuzz::kAckLast)
                              .Event(tftp_fuzz::kAckPrevious, 1)
                              .Datagram(kPeer, oack1024, 2)
                              .Repeat(tftp_fuzz::kAckLast, 3));
  // Block 3 goes out on the second acknowledgement, and repeats of block 2's acknowledgement
  // follow it 9, 29 and 30 steps later, that is 450, 1450 and 1500 ms, before and after the device
  // timer of 1000 ms.
  seed("last-block-lost", Script(2500)
                              .Datagram(kPeer, oack1024)
                              .Repeat(tftp_fuzz::kAckLast, 2)
                              .Event(tftp_fuzz::kAckPrevious, 9)
                              .Event(tftp_fuzz::kAckPrevious, kDeviceTimer)
                              .Event(tftp_fuzz::kAckPrevious, 1)
                              .Event(tftp_fuzz::kAckLast));
  // 1500 bytes make two blocks; the second and last block is never acknowledged, and a timeout
  // follows it.
  seed(
      "last-ack-lost",
      Script(1500).Datagram(kPeer, oack1024).Event(tftp_fuzz::kAckLast).Event(tftp_fuzz::kTimeout));
  seed("timeout-midway", Script(3000)
                             .Datagram(kPeer, oack1024)
                             .Event(tftp_fuzz::kAckLast)
                             .Event(tftp_fuzz::kTimeout)
                             .Event(tftp_fuzz::kAckLast));
  seed("timeout-before-reply", Script(100).Event(tftp_fuzz::kTimeout).Event(tftp_fuzz::kAckLast));
  seed("refused-request",
       Script(3000).Datagram(
           kPeer, ErrorPacket(hx300sim::tftp::kDiskFull, "Image larger than 1024 bytes")));
  seed("refused-block", Script(3000)
                            .Datagram(kPeer, oack1024)
                            .Event(tftp_fuzz::kAckLast)
                            .Datagram(kPeer, ErrorPacket(hx300sim::tftp::kNotDefined,
                                                         "The device cannot store the image")));
  // A datagram of zero length from the peer while blocks of the 3000 bytes remain.
  seed("empty-datagram", Script(3000).Datagram(kPeer, oack1024).Datagram(kPeer, {}));
  seed("block-size-refused",
       Script(3000).Datagram(kPeer, hx300sim::tftp::OptionAckPacket({{"blksize", "0"}})));
  seed("block-size-not-a-number",
       Script(3000).Datagram(kPeer, hx300sim::tftp::OptionAckPacket({{"blksize", "1k"}})));
  seed("other-options-first",
       Script(700)
           .Datagram(kPeer, hx300sim::tftp::OptionAckPacket(
                                {{"tsize", "700"}, {"timeout", "4"}, {"blksize", "1024"}}))
           .Repeat(tftp_fuzz::kAckLast, 2));
  // Each datagram or event that does not come from the host's port 40001 comes from a stranger,
  // both before and after the peer is known; the three kAckLast then acknowledge the three blocks.
  seed("strangers",
       Script(3000)
           .Datagram(kNeighbour, AckPacket(0))
           .Datagram(kPeer, oack1024)
           .Datagram(kOtherPort, AckPacket(1))
           .Datagram(kNeighbourTftpPort,
                     ErrorPacket(hx300sim::tftp::kUnknownTransferId, "Unknown transfer ID"))
           .Event(tftp_fuzz::kAckLastOtherPort)
           .Repeat(tftp_fuzz::kAckLast, 3));
  // The option acknowledgement comes from port 40002, which the target then takes as the peer, so
  // here the kAckLast from 40001 is the stranger.
  seed("answered-from-another-port", Script(3000)
                                         .Datagram(kOtherPort, oack1024)
                                         .Event(tftp_fuzz::kAckLastOtherPort)
                                         .Event(tftp_fuzz::kAckLast)
                                         .Repeat(tftp_fuzz::kAckLastOtherPort, 2));
  // The late error and the timeout follow the acknowledgement of the first block of a 100-byte
  // image.
  seed("after-the-end", Script(100)
                            .Datagram(kPeer, AckPacket(0))
                            .Event(tftp_fuzz::kAckLast)
                            .Datagram(kPeer, ErrorPacket(1, "late"))
                            .Event(tftp_fuzz::kTimeout));
}

} // namespace

int main(int argc, char **argv) {
  // Wrong usage exits with 2, as distinct from the 1 for a request that the device cannot parse.
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds FUZZ_FOLDER\n");
    return 2;
  }
  const fs::path fuzz(argv[1]);
  // Each target's corpus folder under FUZZ_FOLDER; Write creates any that are missing.
  WriteReplySeeds(fuzz / "nald_reply" / "corpus");
  WriteTftpSeeds(fuzz / "tftp_write" / "corpus");
  return 0;
}
