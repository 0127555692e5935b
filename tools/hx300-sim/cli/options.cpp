/*
 * Turns the simulator's command line into an Options value, or into one message for the user when
 * something is wrong. The kDocs table decides which names exist, whether each takes a value and
 * the order of the help text; the handlers() table applies each value to Options under the same
 * name. Handlers report bad values by throwing BadValue, which ParseOptions catches and returns as
 * text. After every argument is applied, ParseOptions checks the required options and the device's
 * addresses, then fills in the addresses that derive from --ip and --netmask.
 */
#include "cli/options.h"

#include "common/hex.h"
#include "common/udp_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

namespace hx300sim {
namespace {

// A message for the user about one option's value.
struct BadValue : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every name here must also be a key of handlers(): ParseOptions calls handlers().at() for it, and
// a missing key throws std::out_of_range, which the BadValue catch does not take. An empty
// argument marks an option that takes no value.
const std::vector<OptionDoc> kDocs{
    // The device.
    {"--ip", "ADDR",
     "The device's IPv4 address (required). Must be configured on an "
     "interface of the network namespace, e.g. 192.168.1.225 in the LAN "
     "namespace of scripts/testnet."},
    {"--mac", "HWADDR",
     "The device's hardware address, six hex bytes separated by ':' or '-' "
     "(required)."},
    {"--password", "TEXT",
     "The administrator password, at most 12 bytes (required; may be "
     "empty). A request's unscrambled password must equal it, padded "
     "with zero bytes to 12."},
    {"--store", "DIR",
     "Folder for received firmware images (required; created when missing). "
     "Each upload becomes <ip>-upload-<n>.bin; unfinished uploads leave "
     "nothing behind."},
    {"--name", "TEXT", "The device name, at most 32 bytes (default HX300)."},
    {"--key-mode", "1|2",
     "Scrambling key and WDCP layout: 1 (\"zephyrcloudix\", 32-bit "
     "results) or 2 (\"MeadowLarkChime\", the utility's mode; default)."},
    // What the device reports.
    {"--second-text", "TEXT",
     "The configuration's second text, at most 32 bytes (default "
     "TOLVANE-LINK)."},
    {"--config-value", "N", "ConfigValue, a 32-bit number (default 1)."},
    {"--info-word", "HEX",
     "The four bytes of the InfoWord in discovery replies, 8 hex digits "
     "(default 01030002)."},
    {"--key-length", "5|13",
     "Length of the keys in bytes: sets KeyLengthFlag to 0 or 1 "
     "(default 13)."},
    {"--key", "N:HEX",
     "Key N (1 to 4) as up to 26 hex digits; the rest of its 13-byte slot "
     "is zero. Default: key n holds the bytes n0 n1 ... nc."},
    {"--setting", "NAME=VALUE",
     "Set a number of the configuration by name: ConfigValue, "
     "Setting70, Setting73, Setting74, Setting75 (0-15), Value78, "
     "Value80, Value82, Value84, Setting90, Setting91, Setting93, "
     "KeyLengthFlag (0-15). Decimal or 0x hex. May be repeated."},
    {"--netmask", "ADDR", "The second address that replies carry (default 255.255.255.0)."},
    {"--gateway", "ADDR",
     "The third address that replies carry (default: the first address "
     "of the device's subnet)."},
    {"--refusal-result", "N",
     "Result of a reply that refuses a password, 1 to 65535 "
     "(default 1)."},
    {"--refusal-detail", "N", "ResultDetail of such a reply, 0 to 65535 (default 2)."},
    // Ports and TFTP.
    {"--port", "N", "UDP port of the management protocol (default 4000)."},
    {"--tftp-port", "N", "UDP port of the TFTP server (default 69)."},
    {"--tftp-timeout", "MS",
     "Wait this long for the next data packet before repeating the "
     "last acknowledgement (default 1000). A client's \"timeout\" "
     "option overrides it for its upload."},
    {"--tftp-retries", "N",
     "Repeat the last acknowledgement this many times, then give the "
     "upload up (default 5; 0: never repeat). After the last block the "
     "server stays (timeout x (retries + 1)) to acknowledge a repeated "
     "last block again."},
    {"--tftp-ack-delay", "MS",
     "Send each acknowledgement of a data block this many milliseconds "
     "after the block came (default 0), so that an upload takes about "
     "blocks x MS; the wait for the next block starts when it has gone "
     "out. Keep it well below the client's timeout (the utility gives "
     "up after 4000 ms without an answer)."},
    {"--max-image-size", "BYTES", "Refuse larger images with TFTP error 3 (default 67108864)."},
    {"--plain-ack", "",
     "Answer every write request with an acknowledgement of block 0 "
     "instead of an option acknowledgement, so that 512-byte blocks are "
     "used."},
    // Faults of the management protocol. PROTOS: all, or a comma-separated list of APDP,
    // ConfigQuery, IpSettings, WDCP, BlockTransfer.
    {"--refuse-password", "", "Fault: refuse every password, the right one too."},
    {"--silent", "PROTOS",
     "Fault: send no reply to requests of these protocols (PROTOS: "
     "'all' or a comma-separated list of APDP, ConfigQuery, IpSettings, "
     "WDCP, BlockTransfer). The request is still carried out."},
    {"--wrong-sequence", "PROTOS",
     "Fault: replies carry the request's sequence number plus "
     "one."},
    {"--wrong-mac", "PROTOS",
     "Fault: the hardware address that the host checks is altered "
     "(last byte inverted): the device's own at bytes 14-19 in WDCP "
     "replies, the echoed host address at bytes 8-13 in the others."},
    {"--no-magic", "PROTOS",
     "Fault: replies start with 21 43 65 87 (the magic in the wrong "
     "byte order) instead of 87 65 43 21."},
    {"--delay", "MS",
     "Fault: send replies this many milliseconds late (other requests are "
     "answered meanwhile)."},
    {"--delay-only", "PROTOS", "Apply --delay to these protocols only (default: all)."},
    // Faults of the TFTP server.
    {"--drop-ack", "N",
     "Fault: leave out the acknowledgement of the Nth data block of an "
     "upload (0: the answer to the write request) the first time it is "
     "due; repeats of it are sent."},
    {"--drop-last-ack", "",
     "Fault: leave out the acknowledgement of the last data block the "
     "first time it is due."},
    {"--drop-data", "N",
     "Fault: lose the first copy of the Nth data block of an upload "
     "(counted from 1) on its way in: the server takes no notice of it, "
     "so its timer repeats the acknowledgement of the block before "
     "(after --tftp-timeout). Later copies are taken."},
    {"--drop-last-data", "",
     "Fault: the same for the last data block of an upload (the first "
     "one shorter than the block size)."},
    {"--duplicate-ack", "N",
     "Fault: send the acknowledgement of the Nth data block (0: the "
     "answer to the write request) twice, back to back, the first time "
     "it is due, as a duplicating network segment would; repeats of it "
     "go out once."},
    {"--tftp-error", "BLOCK:CODE:TEXT",
     "Fault: answer data block BLOCK (counted from 1; 0: "
     "the write request) with a TFTP error packet of CODE "
     "(0-65535) and TEXT, and end the upload without "
     "storing it."},
    {"--reply-port-other", "",
     "Fault: answer the write request from one new port and "
     "acknowledge the data from another new port (data is accepted "
     "on both)."},
    {"--fault-uploads", "N",
     "The TFTP faults act in the first N uploads only (default: in "
     "every upload)."},
    // Output.
    {"--log", "FILE",
     "Append the log to FILE instead of writing it to standard output (the "
     "ready line goes to both). Several simulators may share one file."},
    {"--help", "", "Show this text and exit."},
};

// Accepts decimal, or hexadecimal after a 0x or 0X prefix. The whole text must be digits, with no
// sign, blank or suffix, and the range is inclusive at both ends. For example, "0x1F" gives 31,
// while "31 " and "+31" are refused.
std::uint64_t parseNumber(const std::string &option, const std::string &text, std::uint64_t min,
                          std::uint64_t max) {
  std::uint64_t value = 0;
  std::string_view digits = text;
  int base = 10;
  // The size test leaves a bare "0x" in base 10: from_chars then reads only the "0" and stops at
  // 'x', so the end check rejects it.
  if (digits.size() > 2 && (digits.starts_with("0x") || digits.starts_with("0X"))) {
    digits.remove_prefix(2);
    base = 16;
  }
  // Text with more digits than a 64-bit value holds makes from_chars report result_out_of_range,
  // which ends in the same "needs a number" message as stray letters do.
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    throw BadValue(option + " needs a number, not '" + text + "'");
  // The message quotes the text as typed, so a hex value shows in its 0x form.
  if (value < min || value > max)
    throw BadValue(option + " must be between " + std::to_string(min) + " and " +
                   std::to_string(max) + ", not " + text);
  return value;
}

// ParseOptions treats the result as network byte order, since it applies ntohl to it before
// testing the top octet.
in_addr_t parseAddress(const std::string &option, const std::string &text) {
  auto address = ParseAddress(text);
  if (!address)
    throw BadValue(option + " needs an IPv4 address like 192.168.1.225, not '" + text + "'");
  return *address;
}

// The text must be exactly 3 × kMacSize − 1 characters, with a separator after every two digits.
// ':' and '-' may be mixed. For example, "02:00:00:00:01:25" leaves the digits "020000000125" for
// ParseHex.
wire::Mac parseMac(const std::string &text) {
  // The message is built once up front, so every way of failing reports the same text.
  const BadValue bad("--mac needs six hex bytes like 02:00:00:00:01:25, not '" + text + "'");
  constexpr std::size_t kTextLength = 3 * wire::kMacSize - 1;
  if (text.size() != kTextLength)
    throw bad;
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // With six bytes, the separators sit at positions 2, 5, 8, 11 and 14.
    bool separator = i % 3 == 2;
    if (separator && text[i] != ':' && text[i] != '-')
      throw bad;
    if (!separator)
      digits.push_back(text[i]);
  }
  auto bytes = ParseHex(digits);
  if (!bytes)
    throw bad;
  wire::Mac mac{};
  std::copy(bytes->begin(), bytes->end(), mac.begin());
  return mac;
}

// The limit counts bytes, not characters, so each byte of a multi-byte character counts toward it.
// A zero byte anywhere is refused, and otherwise the text is returned unchanged.
std::string checkedText(const std::string &option, const std::string &text, std::size_t max) {
  if (text.size() > max)
    throw BadValue(option + " is at most " + std::to_string(max) + " bytes long, '" + text +
                   "' has " + std::to_string(text.size()));
  if (text.find('\0') != std::string::npos)
    throw BadValue(option + " must not contain a zero byte");
  return text;
}

ProtocolSet parseProtocols(const std::string &option, const std::string &text) {
  auto set = ProtocolSet::Parse(text);
  if (!set)
    throw BadValue(option +
                   " needs 'all' or a comma-separated list of APDP, ConfigQuery, "
                   "IpSettings, WDCP, BlockTransfer, not '" +
                   text + "'");
  return *set;
}

// The part before the first colon is the key's number, from 1 to kKeyCount, so "0x2" is accepted
// as well. The rest is 1 to kKeySlotSize bytes of hex. For example, "2:0a0b0c0d0e" puts 0a 0b 0c
// 0d 0e at the start of keys[1].
void applyKey(Options &options, const std::string &text) {
  auto colon = text.find(':');
  if (colon == std::string::npos)
    throw BadValue("--key needs N:HEX, like 1:0a0b0c0d0e, not '" + text + "'");
  auto index = parseNumber("--key", text.substr(0, colon), 1, kKeyCount);
  auto bytes = ParseHex(text.substr(colon + 1));
  if (!bytes || bytes->empty() || bytes->size() > kKeySlotSize)
    throw BadValue("--key needs 1 to 13 bytes as hex digits after 'N:', not '" +
                   text.substr(colon + 1) + "'");
  // Keys are numbered from 1 on the command line, but from 0 in the array.
  KeySlot &slot = options.state.keys[index - 1];
  // The slot is cleared before the copy, so a shorter key leaves zeros behind it, and a repeated
  // --key for the same number replaces the earlier one completely.
  slot.fill(0);
  std::copy(bytes->begin(), bytes->end(), slot.begin());
}

// The name before the first '=' picks the field, and everything after it is the value. A missing
// '=' and an unknown name give the same message. The largest value follows the field's width: 1
// byte allows 255, 2 bytes allow 65535, and 4 bytes allow 0xFFFFFFFF.
void applySetting(Options &options, const std::string &text) {
  auto equals = text.find('=');
  const ConfigField *field =
      equals == std::string::npos ? nullptr : FindConfigField(text.substr(0, equals));
  if (field == nullptr)
    throw BadValue("--setting needs NAME=VALUE with one of the names in --help, not '" + text +
                   "'");
  // Discovery replies carry Setting75 and KeyLengthFlag in four bits each.
  std::uint64_t max = field->width == 4 ? 0xFFFFFFFFull : (1ull << (8 * field->width)) - 1;
  // Fields are identified by offset. For example, "Setting75=0x10" is refused because 16 is more
  // than 15.
  if (field->offset == kSetting75.offset || field->offset == kKeyLengthFlag.offset)
    max = 15;
  // The message names the field, as in "--setting Setting75 must be between 0 and 15, not 0x10".
  options.state.set(*field,
                    static_cast<std::uint32_t>(parseNumber("--setting " + std::string(field->name),
                                                           text.substr(equals + 1), 0, max)));
}

// Only the first two colons split the text, so TEXT may hold further colons. For example,
// "3:2:Access violation: x" gives block 3, code 2 and the text "Access violation: x". An empty
// BLOCK or CODE fails in parseNumber.
void applyTftpError(Options &options, const std::string &text) {
  auto first = text.find(':');
  // The second colon is searched for only after a first one was found. Otherwise npos carries
  // through to the check below.
  auto second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos)
    throw BadValue("--tftp-error needs BLOCK:CODE:TEXT, like 3:2:Access violation, not '" + text +
                   "'");
  TftpErrorFault fault;
  fault.block = parseNumber("--tftp-error BLOCK", text.substr(0, first), 0, 0xFFFFFFFFull);
  fault.code = static_cast<std::uint16_t>(
      parseNumber("--tftp-error CODE", text.substr(first + 1, second - first - 1), 0, 0xFFFF));
  // TEXT may be empty, but it is limited to 500 bytes and may not contain a zero byte.
  fault.message = checkedText("--tftp-error TEXT", text.substr(second + 1), 500);
  options.tftpFaults.error = fault;
}

using Handler = std::function<void(Options &, const std::string &)>;

// The table is built on the first call and kept afterwards. Each handler overwrites its field, so
// a repeated option keeps its last value. --key and --setting change one slot or field per use, so
// repeats of them add up. Handlers of options without a value ignore the empty string they
// receive.
const std::map<std::string_view, Handler> &handlers() {
  static const std::map<std::string_view, Handler> table{
      {"--ip",
       [](Options &o, const std::string &v) { o.identity.address = parseAddress("--ip", v); }},
      {"--mac", [](Options &o, const std::string &v) { o.identity.mac = parseMac(v); }},
      {"--password",
       [](Options &o, const std::string &v) {
         // The array is cleared first, so a shorter password is padded with zero bytes up to
         // kPasswordSize.
         auto text = checkedText("--password", v, wire::kPasswordSize);
         o.identity.password.fill(0);
         std::copy(text.begin(), text.end(), o.identity.password.begin());
       }},
      {"--store",
       [](Options &o, const std::string &v) {
         // Only an empty name is refused here; whether the folder exists is not checked.
         if (v.empty())
           throw BadValue("--store needs a folder");
         o.store = v;
       }},
      {"--name",
       [](Options &o, const std::string &v) {
         o.state.setDeviceName(checkedText("--name", v, kMaxTextLength));
       }},
      {"--key-mode",
       [](Options &o, const std::string &v) {
         if (v != "1" && v != "2")
           throw BadValue("--key-mode must be 1 or 2, not '" + v + "'");
         // Only the exact texts "1" and "2" are accepted, so "01" and "0x2" are refused, although
         // number options allow such forms.
         o.identity.keyMode = v == "1" ? kKeyModeLong : kKeyModeShort;
       }},
      {"--second-text",
       [](Options &o, const std::string &v) {
         o.state.setSecondText(checkedText("--second-text", v, kMaxTextLength));
       }},
      {"--config-value",
       [](Options &o, const std::string &v) {
         o.state.set(kConfigValue, static_cast<std::uint32_t>(
                                       parseNumber("--config-value", v, 0, 0xFFFFFFFFull)));
       }},
      {"--info-word",
       [](Options &o, const std::string &v) {
         auto bytes = ParseHex(v);
         // The text must give exactly as many bytes as infoWord holds, and they keep their order:
         // "01030002" gives 01 03 00 02.
         if (!bytes || bytes->size() != o.state.infoWord.size())
           throw BadValue("--info-word needs 8 hex digits, not '" + v + "'");
         std::copy(bytes->begin(), bytes->end(), o.state.infoWord.begin());
       }},
      {"--key-length",
       [](Options &o, const std::string &v) {
         if (v != "5" && v != "13")
           throw BadValue("--key-length must be 5 or 13, not '" + v + "'");
         // This writes the same field as "--setting KeyLengthFlag=", so whichever of the two comes
         // later on the line wins.
         o.state.set(kKeyLengthFlag, v == "13" ? 1 : 0);
       }},
      {"--key", applyKey},
      {"--setting", applySetting},
      {"--netmask",
       [](Options &o, const std::string &v) {
         // Slot 1 holds the netmask. ParseOptions reads it after the loop to derive the default
         // gateway.
         o.state.addresses[1] = parseAddress("--netmask", v);
       }},
      {"--gateway",
       [](Options &o, const std::string &v) {
         // Slot 2 holds the gateway. Giving this option stops ParseOptions from deriving a gateway
         // of its own.
         o.state.addresses[2] = parseAddress("--gateway", v);
       }},
      {"--refusal-result",
       [](Options &o, const std::string &v) {
         // 0 is not accepted, and the largest value is 65535, even though the field holds 32 bits.
         o.identity.refusal.result =
             static_cast<std::uint32_t>(parseNumber("--refusal-result", v, 1, 0xFFFF));
       }},
      {"--refusal-detail",
       [](Options &o, const std::string &v) {
         o.identity.refusal.detail =
             static_cast<std::uint16_t>(parseNumber("--refusal-detail", v, 0, 0xFFFF));
       }},
      {"--port",
       [](Options &o, const std::string &v) {
         // Port 0 is refused, so the value always names a real port.
         o.identity.port = static_cast<std::uint16_t>(parseNumber("--port", v, 1, 0xFFFF));
       }},
      {"--tftp-port",
       [](Options &o, const std::string &v) {
         o.tftp.port = static_cast<std::uint16_t>(parseNumber("--tftp-port", v, 1, 0xFFFF));
       }},
      {"--tftp-timeout",
       [](Options &o, const std::string &v) {
         // Allowed from 1 ms to ten minutes.
         o.tftp.timeout = std::chrono::milliseconds(parseNumber("--tftp-timeout", v, 1, 600'000));
       }},
      {"--tftp-retries",
       [](Options &o, const std::string &v) {
         o.tftp.retries = static_cast<int>(parseNumber("--tftp-retries", v, 0, 100));
       }},
      {"--tftp-ack-delay",
       [](Options &o, const std::string &v) {
         // 0 is allowed and means no delay; the most is one minute.
         o.tftp.ackDelay = std::chrono::milliseconds(parseNumber("--tftp-ack-delay", v, 0, 60'000));
       }},
      {"--max-image-size",
       [](Options &o, const std::string &v) {
         // 0 is accepted; the most is 2^40 bytes.
         o.tftp.maxImageSize = parseNumber("--max-image-size", v, 0, 1ull << 40);
       }},
      {"--plain-ack", [](Options &o, const std::string &) { o.tftp.plainAck = true; }},
      {"--refuse-password",
       [](Options &o, const std::string &) { o.managementFaults.refusePassword = true; }},
      {"--silent",
       [](Options &o, const std::string &v) {
         o.managementFaults.silent = parseProtocols("--silent", v);
       }},
      {"--wrong-sequence",
       [](Options &o, const std::string &v) {
         o.managementFaults.wrongSequence = parseProtocols("--wrong-sequence", v);
       }},
      {"--wrong-mac",
       [](Options &o, const std::string &v) {
         o.managementFaults.wrongMac = parseProtocols("--wrong-mac", v);
       }},
      {"--no-magic",
       [](Options &o, const std::string &v) {
         o.managementFaults.noMagic = parseProtocols("--no-magic", v);
       }},
      {"--delay",
       [](Options &o, const std::string &v) {
         o.managementFaults.delay =
             std::chrono::milliseconds(parseNumber("--delay", v, 0, 600'000));
       }},
      {"--delay-only",
       [](Options &o, const std::string &v) {
         o.managementFaults.delayed = parseProtocols("--delay-only", v);
       }},
      {"--drop-ack",
       [](Options &o, const std::string &v) {
         // Counting starts at 0 here, whereas --drop-data starts at 1.
         o.tftpFaults.dropAck = parseNumber("--drop-ack", v, 0, 0xFFFFFFFFull);
       }},
      {"--drop-last-ack", [](Options &o, const std::string &) { o.tftpFaults.dropLastAck = true; }},
      {"--drop-data",
       [](Options &o, const std::string &v) {
         o.tftpFaults.dropData = parseNumber("--drop-data", v, 1, 0xFFFFFFFFull);
       }},
      {"--drop-last-data",
       [](Options &o, const std::string &) { o.tftpFaults.dropLastData = true; }},
      {"--duplicate-ack",
       [](Options &o, const std::string &v) {
         o.tftpFaults.duplicateAck = parseNumber("--duplicate-ack", v, 0, 0xFFFFFFFFull);
       }},
      {"--tftp-error", applyTftpError},
      {"--reply-port-other",
       [](Options &o, const std::string &) { o.tftpFaults.replyPortOther = true; }},
      {"--fault-uploads",
       [](Options &o, const std::string &v) {
         // At least 1; leaving the option out keeps the faults active in every upload.
         o.tftpFaults.uploads = parseNumber("--fault-uploads", v, 1, 0xFFFFFFFFull);
       }},
      {"--log",
       [](Options &o, const std::string &v) {
         // Only an empty name is refused; the file is not opened here.
         if (v.empty())
           throw BadValue("--log needs a file name");
         o.logFile = v;
       }},
      {"--help", [](Options &o, const std::string &) { o.help = true; }},
  };
  return table;
}

// An exact, linear match. The returned entry lives in the static kDocs, so ParseOptions can keep
// views of its name.
const OptionDoc *findDoc(std::string_view name) {
  for (const auto &doc : kDocs)
    if (doc.name == name)
      return &doc;
  return nullptr;
}

} // namespace

const std::vector<OptionDoc> &OptionDocs() {
  return kDocs;
}

// A fixed introduction, then for each kDocs entry a line with its name and argument, followed by
// its wrapped help. This gives the same order as the table.
std::string HelpText() {
  std::string text =
      "Usage: hx300-sim --ip ADDR --mac HWADDR --password TEXT --store DIR [options]\n"
      "\n"
      "Behaves as one HX300 wireless bridge on the local network: answers the management\n"
      "protocol on UDP port 4000 (from its own address) and accepts firmware images by\n"
      "TFTP on UDP port 69 of its address. Run one process per device; every process\n"
      "shares 0.0.0.0:4000 for the broadcasts. Logs one JSON object per line (every\n"
      "datagram, every decision, every upload's size and SHA-256) and prints\n"
      "{\"event\":\"ready\",...} once its sockets are bound. SIGTERM or SIGINT ends it.\n"
      "\n"
      "A wrong password is refused with Result 1 and ResultDetail 2 (see --refusal-*).\n"
      "A WDCP request of operation 0x10 whose ConfigValue is 0 and whose device name is\n"
      "empty only checks the password; any other is applied after the password check.\n"
      "\n"
      "Options:\n";
  for (const auto &doc : kDocs) {
    std::string head = "  " + std::string(doc.name);
    if (!doc.argument.empty())
      head += " " + std::string(doc.argument);
    text += head + "\n";
    // Wrap the description at about 76 columns, indented by 6.
    std::string_view rest = doc.help;
    while (!rest.empty()) {
      // The line is cut at the last space at or before index 70; with no such space, the cut falls
      // hard at 70. For example, a help text with spaces at 65 and 72 gives a first line of 65
      // characters.
      std::size_t cut = rest.size();
      if (cut > 70) {
        cut = rest.rfind(' ', 70);
        if (cut == std::string_view::npos)
          cut = 70;
      }
      text += "      " + std::string(rest.substr(0, cut)) + "\n";
      rest.remove_prefix(cut);
      // Skipping the blanks keeps the next line from starting with a space.
      while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    }
  }
  text += "\nExit status: 0 after SIGTERM/SIGINT or --help, 1 when a socket or the store\n"
          "cannot be set up, 2 for bad arguments.\n";
  return text;
}

// Returns Options on success, or the first problem as a message. Values come as "--name value" or
// "--name=value", and the arguments are handled left to right.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string> &args) {
  Options options;
  // The defaults go in first, so options only override them.
  options.state = DefaultDeviceState(0);
  std::set<std::string_view> given;
  bool gatewayGiven = false;
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      std::string name = args[i];
      std::optional<std::string> value;
      // Only arguments starting with "--" are split, and only at the first '='. So
      // "--setting=Value78=5" gives the name "--setting" and the value "Value78=5", and "--name="
      // gives an empty value.
      if (auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
      const OptionDoc *doc = findDoc(name);
      if (doc == nullptr)
        return "unknown option '" + name + "'";
      if (doc->argument.empty()) {
        if (value)
          return name + " takes no value";
      } else if (!value) {
        // The next argument is taken whatever it looks like, so "--password --store" uses
        // "--store" as the password.
        if (i + 1 >= args.size())
          return name + " needs a value (" + std::string(doc->argument) + ")";
        value = args[++i];
      }
      given.insert(doc->name);
      if (doc->name == "--gateway")
        gatewayGiven = true;
      // Options without a value receive an empty string.
      handlers().at(doc->name)(options, value.value_or(""));
    }
  } catch (const BadValue &e) {
    // Only BadValue is caught; any other exception passes through to the caller.
    return std::string(e.what());
  }
  // --help returns before the required options are checked, so it works alone. Every other
  // argument on the line was still applied, though, and a bad one still fails.
  if (options.help)
    return options;
  // Only presence is checked, so "--password=" counts as giving a password.
  for (std::string_view required : {"--ip", "--mac", "--password", "--store"})
    if (!given.contains(required))
      return "missing " + std::string(required) + " (" + std::string(findDoc(required)->argument) +
             ")";
  const in_addr_t address = options.identity.address;
  if (address == INADDR_ANY || address == INADDR_BROADCAST || (ntohl(address) >> 24) == 127 ||
      (ntohl(address) >> 28) == 0xE)
    return "--ip must be a unicast address of the device, not " + AddressText(address);
  // Bit 0 of the first byte marks a group address: 03:00:00:00:01:25 is refused, while
  // 02:00:00:00:01:25 is accepted.
  if (options.identity.mac[0] & 0x01)
    return "--mac must be a unicast hardware address (the first byte even), not " +
           MacText(options.identity.mac);
  options.state.addresses[0] = address;
  if (!gatewayGiven)
    options.state.addresses[2] = (address & options.state.addresses[1]) | htonl(1);
  // The TFTP server uses the same address as the management protocol.
  options.tftp.address = address;
  return options;
}

} // namespace hx300sim
