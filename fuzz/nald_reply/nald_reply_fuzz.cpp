// libFuzzer target: NALD's acceptance and unpacking of replies. The input sets the
// scene (key mode, kept request packets; reply_scene.h) and brings one datagram. libFuzzer
// hands the input over in a heap block of exactly its size, so the address sanitizer
// sees any read past the datagram. Beyond the sanitizers, the target checks what the
// acceptor promises: a dropped datagram leaves the record untouched, an accepted one
// passed every check and brought every byte that unpacking reads, and the record it
// gives out is well formed.
#include "reply_scene.h"
#include "wire/packet_layout.h"
#include "wire/reply_acceptor.h"
#include "wire/reply_unpacker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kUntouched = 0xA5;
constexpr nald::Ipv4Address kSource{192, 168, 1, 225};

void Require(bool holds, const char *what) {
  if (!holds) {
    std::fprintf(stderr, "nald_reply: %s\n", what);
    std::abort();
  }
}

bool Terminated(const char *field, std::size_t size) {
  return std::memchr(field, '\0', size) != nullptr;
}

void CheckRecord(const NALD_RESPONSE &response, Bytes datagram, nald::KeyMode mode) {
  namespace layout = nald::layout;
  Require(datagram.size() >= nald::ReplyLengthRead(datagram[layout::kProtocolOffset],
                                                   datagram[layout::kOperationOffset], mode),
          "accepted a reply shorter than what unpacking reads");
  Require(response.Protocol == datagram[layout::kProtocolOffset] &&
              response.Operation == datagram[layout::kOperationOffset],
          "the record's protocol or operation differs from the reply's");
  Require(std::equal(std::begin(response.DeviceMac), std::end(response.DeviceMac),
                     datagram.begin() + layout::reply::kDeviceMac),
          "the record's device address differs from the reply's");
  Require(std::strcmp(response.SourceIp, "192.168.1.225") == 0, "the source address text");
  if (response.Protocol == APDP || response.Protocol == ConfigQuery) {
    for (const auto &text : response.DevicePart.AddressText)
      Require(Terminated(text, sizeof text), "an address text without terminator");
  }
  if (response.Protocol == APDP)
    Require(
        response.DevicePart.Config.DeviceName[sizeof response.DevicePart.Config.DeviceName - 1] ==
            '\0',
        "an APDP device name without terminator");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < nald_fuzz::kSceneSize)
    return 0;
  const Bytes input(data, size);
  const nald_fuzz::ReplyScene scene = nald_fuzz::SceneFrom(input.first<nald_fuzz::kSceneSize>());
  nald::FamilyTable families;
  nald_fuzz::BuildScene(scene, families);
  const Bytes datagram = input.subspan(nald_fuzz::kSceneSize);

  NALD_RESPONSE response;
  std::memset(&response, kUntouched, sizeof response);
  const bool accepted = nald::AcceptReply(datagram, kSource, scene.mode, families, response);
  Require(accepted ==
              (nald::CheckReply(datagram, scene.mode, families) == nald::ReplyVerdict::Accepted),
          "AcceptReply and CheckReply disagree");
  if (accepted) {
    CheckRecord(response, datagram, scene.mode);
  } else {
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(&response);
    Require(
        std::all_of(bytes, bytes + sizeof response, [](std::uint8_t b) { return b == kUntouched; }),
        "a dropped datagram wrote to the record");
  }
  return 0;
}
