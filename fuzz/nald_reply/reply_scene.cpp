/*
 * Turns the two scene bytes at the head of a reply input into a ReplyScene and back, and fills a
 * family table with the requests that scene names. SceneFrom and SceneBytes share the kModes order
 * and the split of byte 1 into five family bits and three count bits. BuildScene takes one fixed
 * request per chosen family from RequestOf and builds it earlierRequests + 1 times.
 */
#include "reply_scene.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace nald_fuzz {

namespace {

// The index is byte 0 modulo 4, so every byte value picks a mode; for example 6 gives index 2,
// kKeyMode2.
constexpr std::array<nald::KeyMode, 4> kModes{0, nald::kKeyMode1, nald::kKeyMode2, 3};
constexpr std::uint8_t kFamilyBits = 0x1F;
constexpr int kEarlierShift = 5;

constexpr std::array<std::uint8_t, nald::kFamilyCount> kProtocolOf{APDP, IpSettings, WDCP,
                                                                   BlockTransfer, BareCommand};

// The request is all zero bytes: the text keeps a terminator.
void PutText(char (&field)[NALD_IP_TEXT_SIZE], std::string_view text) {
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

} // namespace

ReplyScene SceneFrom(std::span<const std::uint8_t, kSceneSize> bytes) {
  ReplyScene scene;
  scene.mode = kModes[bytes[0] % kModes.size()];
  // A byte 1 of 0x65 gives families 0x05, the first and third families, and earlierRequests 3.
  scene.families = static_cast<std::uint8_t>(bytes[1] & kFamilyBits);
  scene.earlierRequests = static_cast<std::uint8_t>(bytes[1] >> kEarlierShift);
  return scene;
}

std::array<std::uint8_t, kSceneSize> SceneBytes(const ReplyScene &scene) {
  std::uint8_t mode = 0;
  // A mode not in kModes leaves this byte 0, which SceneFrom reads back as mode 0.
  for (std::size_t i = 0; i < kModes.size(); ++i)
    if (kModes[i] == scene.mode)
      mode = static_cast<std::uint8_t>(i);
  return {mode, static_cast<std::uint8_t>((scene.families & kFamilyBits) |
                                          (scene.earlierRequests << kEarlierShift))};
}

NALD_REQUEST RequestOf(nald::Family family) {
  NALD_REQUEST request;
  std::memset(&request, 0, sizeof request);
  request.Protocol = kProtocolOf[static_cast<std::size_t>(family)];
  std::memcpy(request.TargetMac, kDevice.data(), kDevice.size());
  // Five bytes with no terminator: the memset above leaves the rest of the field zero.
  std::memcpy(request.Password, "admin", 5);
  switch (family) {
  case nald::Family::IpSettings:
    request.Operation = 0x10;
    PutText(request.IpSettingsPart.AddressText[0], "192.168.1.225");
    PutText(request.IpSettingsPart.AddressText[1], "255.255.255.0");
    PutText(request.IpSettingsPart.AddressText[2], "192.168.1.1");
    break;
  case nald::Family::Wdcp:
    request.Operation = 0x10;
    break;
  case nald::Family::ApdpAndConfigQuery:
  case nald::Family::BlockTransfer:
  case nald::Family::BareCommand:
    break;
  }
  return request;
}

void BuildScene(const ReplyScene &scene, nald::FamilyTable &families) {
  for (std::size_t f = 0; f < nald::kFamilyCount; ++f) {
    if ((scene.families & (1u << f)) == 0)
      continue;
    const NALD_REQUEST request = RequestOf(static_cast<nald::Family>(f));
    // The loop runs earlierRequests + 1 times, so 3 earlier requests make four builds, and the
    // fourth is the kept one.
    for (int i = 0; i <= scene.earlierRequests; ++i)
      nald::BuildRequest(request, kHost, scene.mode, families);
  }
}

} // namespace nald_fuzz
