// The scene that a reply of the reply target arrives in, and how an input describes it.
//
// An input is two bytes that set the scene, then the datagram as the socket delivered it:
//   byte 0  the key mode: 1 and 2 are the library's two modes; 0 and 3 stand for any
//           other value of NALD_Init's argument (nothing scrambled, no WDCP payload)
//   byte 1  bits 0 to 4: the families that have built a request, in the order of
//           nald::Family; bits 5 to 7: how many requests each of them built before the
//           one it keeps, so the kept packet's sequence number
// Every family builds the same request each time (RequestOf), from the host kHost to the
// device kDevice, so that recorded replies of a device stay valid seeds.
#pragma once

#include "wire/family_table.h"
#include "wire/key_mode.h"
#include "wire/request_builder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace nald_fuzz {

inline constexpr nald::HardwareAddress kHost{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
inline constexpr nald::HardwareAddress kDevice{0x02, 0x00, 0x00, 0x00, 0x01, 0x25};

struct ReplyScene {
  nald::KeyMode mode = nald::kKeyMode2;
  std::uint8_t families = 0x1F; // bit n: nald::Family n has a kept request
  std::uint8_t earlierRequests = 0;
};

inline constexpr std::size_t kSceneSize = 2;

// Reads the scene from the input's first kSceneSize bytes.
ReplyScene SceneFrom(std::span<const std::uint8_t, kSceneSize> bytes);
// The bytes that SceneFrom reads as `scene` (earlierRequests below 8).
std::array<std::uint8_t, kSceneSize> SceneBytes(const ReplyScene &scene);

// The request that the family builds: APDP; IpSettings with three addresses; the WDCP
// password check that the utility sends; a BlockTransfer read; a BareCommand.
NALD_REQUEST RequestOf(nald::Family family);

// Builds the requests of the scene into a new table.
void BuildScene(const ReplyScene &scene, nald::FamilyTable &families);

} // namespace nald_fuzz
