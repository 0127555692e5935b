// Faults that a simulated device can be told to commit in the management protocol.
#pragma once

#include "management/wire_format.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace hx300sim {

// A set of management protocols, named on the command line as "all" or a comma-separated
// list of protocol names (any letter case).
class ProtocolSet {
public:
  static ProtocolSet All();
  static std::optional<ProtocolSet> Parse(std::string_view text);

  void add(wire::Protocol protocol);
  bool contains(wire::Protocol protocol) const;
  bool empty() const { return bits_ == 0; }
  // Comma-separated names, for the log.
  std::string str() const;

private:
  static unsigned bit(wire::Protocol protocol);
  unsigned bits_ = 0;
};

struct ManagementFaults {
  // Refuse every password, also the right one.
  bool refusePassword = false;
  // Send no reply to requests of these protocols.
  ProtocolSet silent;
  // Replies whose sequence number is the request's plus one.
  ProtocolSet wrongSequence;
  // Replies whose echoed hardware address differs from the one the host checks.
  ProtocolSet wrongMac;
  // Replies whose first four bytes are the magic in the wrong byte order.
  ProtocolSet noMagic;
  // Replies sent this long after the request.
  std::chrono::milliseconds delay{0};
  ProtocolSet delayed = ProtocolSet::All();
};

} // namespace hx300sim
