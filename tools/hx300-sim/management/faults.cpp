/*
 * Holds a set of management protocols as a bit mask, with each protocol's bit at its index in
 * wire::kProtocols. The set is parsed from and printed in its command-line form.
 */
#include "management/faults.h"

namespace hx300sim {

// A protocol missing from kProtocols maps to 0, so add ignores it and contains reports false.
unsigned ProtocolSet::bit(wire::Protocol protocol) {
  for (std::size_t i = 0; i < wire::kProtocols.size(); ++i)
    if (wire::kProtocols[i].protocol == protocol)
      return 1u << i;
  return 0;
}

ProtocolSet ProtocolSet::All() {
  ProtocolSet set;
  for (const auto &info : wire::kProtocols)
    set.add(info.protocol);
  return set;
}

// Empty text skips the loop and leaves the set empty, so it gives nullopt. An unknown name also
// gives nullopt. Example: "apdp," fails on its trailing comma.
std::optional<ProtocolSet> ProtocolSet::Parse(std::string_view text) {
  if (text == "all")
    return All();
  ProtocolSet set;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string_view name = text.substr(0, comma);
    auto protocol = wire::ProtocolFromName(name);
    if (!protocol)
      return std::nullopt;
    set.add(*protocol);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (comma != std::string_view::npos && text.empty())
      return std::nullopt;
  }
  if (set.empty())
    return std::nullopt;
  return set;
}

void ProtocolSet::add(wire::Protocol protocol) {
  bits_ |= bit(protocol);
}

bool ProtocolSet::contains(wire::Protocol protocol) const {
  return (bits_ & bit(protocol)) != 0;
}

// Names come out in kProtocols order, whatever order they were given in, and each appears once.
std::string ProtocolSet::str() const {
  std::string text;
  for (const auto &info : wire::kProtocols) {
    if (!contains(info.protocol))
      continue;
    if (!text.empty())
      text += ',';
    text += info.name;
  }
  return text;
}

} // namespace hx300sim
