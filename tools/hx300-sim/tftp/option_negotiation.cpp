/*
 * Walks the requested options in order and keeps the first acceptable one of each name. A value
 * must be a plain decimal number, and only blksize, timeout and tsize can be acknowledged.
 */
#include "tftp/option_negotiation.h"

#include "common/text.h"

#include <algorithm>
#include <cctype>

namespace hx300sim::tftp {
namespace {

// A decimal number of at most 19 digits and nothing else.
std::optional<std::uint64_t> decimal(std::string_view text) {
  // Nineteen digits stay below 10^19, which is under the 64-bit limit of about 1.8·10^19, so the
  // value cannot overflow.
  if (text.empty() || text.size() > 19)
    return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

} // namespace

Negotiated NegotiateOptions(const std::vector<Option> &requested) {
  Negotiated result;
  for (const auto &option : requested) {
    std::string name = ToLower(option.name);
    auto value = decimal(option.value);
    if (!value)
      continue;
    // Duplicates are judged against acknowledged names only, so after a refused first blksize a
    // later valid one is still taken.
    bool seen = std::any_of(result.acknowledged.begin(), result.acknowledged.end(),
                            [&](const Option &o) { return o.name == name; });
    if (seen)
      continue;
    if (name == "blksize" && *value >= kMinBlockSize) {
      // Example: blksize 100000 is acknowledged as 65464, while blksize 4 is left out and the
      // block size stays 512.
      result.blockSize = static_cast<std::size_t>(std::min<std::uint64_t>(*value, kMaxBlockSize));
      result.acknowledged.push_back(Option{name, std::to_string(result.blockSize)});
    } else if (name == "timeout" && *value >= kMinTimeoutSeconds && *value <= kMaxTimeoutSeconds) {
      result.timeout = std::chrono::seconds(*value);
      result.acknowledged.push_back(Option{name, std::to_string(*value)});
    } else if (name == "tsize") {
      // The value is echoed as sent; the server compares it with its image size limit.
      result.transferSize = *value;
      result.acknowledged.push_back(Option{name, std::to_string(*value)});
    }
  }
  return result;
}

} // namespace hx300sim::tftp
