// Cost per operation of the wire format: scrambling a 12-byte field, building the
// request of each protocol, and accepting plus unpacking each kind of reply. The
// counter "allocations" gives the global allocations per operation (0 expected).
#include "allocation_counter.h"
#include "wire/reply_acceptor.h"
#include "wire/request_builder.h"
#include "wire/scrambling.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// BuildRequest is given this host hardware address, and ReplyTo writes it into WDCP replies. The
// scramble benchmark's 12-byte context holds the same bytes: the device address first, then this
// one.
constexpr nald::HardwareAddress kHost{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr nald::HardwareAddress kDevice{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
// AcceptReply receives this as the address the reply came from.
constexpr nald::Ipv4Address kDeviceAddress{192, 168, 1, 225};

// Counts the allocations made while the benchmark's loop ran.
class AllocationCounter {
public:
  // Build the counter after the setup, right before the loop, so that allocations for the family
  // table, the request or the reply are not counted.
  explicit AllocationCounter(benchmark::State &state)
      : state_(state), start_(testalloc::AllocationCount()) {}
  ~AllocationCounter() {
    // kAvgIterations divides the difference by the iteration count. For example, 3 allocations
    // over 1,000,000 iterations are reported as 0.000003, and a loop that allocates nothing shows
    // 0.
    state_.counters["allocations"] =
        benchmark::Counter(static_cast<double>(testalloc::AllocationCount() - start_),
                           benchmark::Counter::kAvgIterations);
  }

private:
  benchmark::State &state_;
  std::size_t start_;
};

// The memset zeroes every field the benchmark does not set. The address texts are copied at
// exactly their length (13, 13 and 11 bytes, with no terminator), so their ends come from that
// zeroing.
NALD_REQUEST MakeRequest(std::uint8_t protocol) {
  NALD_REQUEST request;
  std::memset(&request, 0, sizeof request);
  std::memcpy(request.TargetMac, kDevice.data(), kDevice.size());
  request.Protocol = protocol;
  request.Operation = 0x10;
  std::memcpy(request.Password, "admin", 5);
  std::memcpy(request.IpSettingsPart.AddressText[0], "192.168.1.225", 13);
  std::memcpy(request.IpSettingsPart.AddressText[1], "255.255.255.0", 13);
  std::memcpy(request.IpSettingsPart.AddressText[2], "192.168.1.1", 11);
  return request;
}

// Starts from the common request and fills the WDCP device configuration: a 12-byte name with no
// terminator, KeyLengthFlag 1, and the same 26 hex characters in every KeyText entry.
NALD_REQUEST MakeWdcpRequest() {
  NALD_REQUEST request = MakeRequest(WDCP);
  DEVICE_CONFIG &config = request.WdcpPart.Config;
  std::memcpy(config.DeviceName, "HX300-Bridge", 12);
  config.KeyLengthFlag = 1;
  for (auto &text : config.KeyText) {
    std::memcpy(text, "0102030405060708090A0B0C0D", 26);
  }
  return request;
}

void BM_Scramble12ByteField(benchmark::State &state) {
  // The registered arguments 1, 2 and 0 are converted straight to KeyMode.
  const auto mode = static_cast<nald::KeyMode>(state.range(0));
  const std::array<std::uint8_t, 12> context{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E,
                                             0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  // The field is scrambled in place, so each iteration works on the previous iteration's output.
  // The bytes change from one run to the next, but the length is always 12.
  std::array<std::uint8_t, 12> field{'a', 'd', 'm', 'i', 'n'};
  AllocationCounter counter(state);
  for (auto _ : state) {
    nald::Scramble(field, context, mode);
    benchmark::DoNotOptimize(field);
  }
}
BENCHMARK(BM_Scramble12ByteField)->ArgName("keymode")->Arg(1)->Arg(2)->Arg(0);

// BuildRequest receives the family table on every call, and the packet it builds is kept there per
// family; ReplyTo later reads it with KeptPacket. Only the packet's data pointer is kept from the
// optimizer, so the whole BuiltRequest is still built and destroyed each time.
void BuildRequestLoop(benchmark::State &state, const NALD_REQUEST &request, nald::KeyMode mode) {
  auto families = std::make_unique<nald::FamilyTable>();
  AllocationCounter counter(state);
  for (auto _ : state) {
    const nald::BuiltRequest built = nald::BuildRequest(request, kHost, mode, *families);
    benchmark::DoNotOptimize(built.packet.data());
  }
}

void BM_BuildApdp(benchmark::State &state) {
  BuildRequestLoop(state, MakeRequest(APDP), 2);
}
void BM_BuildConfigQuery(benchmark::State &state) {
  BuildRequestLoop(state, MakeRequest(ConfigQuery), 2);
}
void BM_BuildIpSettings(benchmark::State &state) {
  BuildRequestLoop(state, MakeRequest(IpSettings), 2);
}
void BM_BuildWdcp(benchmark::State &state) {
  // WDCP is the only build benchmark whose key mode comes from the argument (1 or 2). The others
  // always use mode 2.
  BuildRequestLoop(state, MakeWdcpRequest(), static_cast<nald::KeyMode>(state.range(0)));
}
void BM_BuildBlockTransfer(benchmark::State &state) {
  BuildRequestLoop(state, MakeRequest(BlockTransfer), 2);
}
void BM_BuildBareCommand(benchmark::State &state) {
  BuildRequestLoop(state, MakeRequest(BareCommand), 2);
}
BENCHMARK(BM_BuildApdp);
BENCHMARK(BM_BuildConfigQuery);
BENCHMARK(BM_BuildIpSettings);
BENCHMARK(BM_BuildWdcp)->ArgName("keymode")->Arg(1)->Arg(2);
BENCHMARK(BM_BuildBlockTransfer);
BENCHMARK(BM_BuildBareCommand);

// A well-formed reply of the given kind to the kept packet of its family.
std::vector<std::uint8_t> ReplyTo(const nald::FamilyTable &families, std::uint8_t protocol,
                                  std::uint8_t operation, std::size_t length) {
  // The reply starts as zeros of the given length. Only the fields below are set: a fixed 4-byte
  // start, the protocol at 4 and the operation at 5.
  std::vector<std::uint8_t> reply(length, 0);
  // This dereferences both optionals. BuildRequest must therefore already have run for this
  // reply's family, as it does in AcceptReplyLoop and BM_DropStaleReply.
  const auto kept = families.KeptPacket(*nald::FamilyOfReply(protocol));
  std::memcpy(reply.data(), "\x87\x65\x43\x21", 4);
  reply[4] = protocol;
  reply[5] = operation;
  // Bytes 6 and 7 are copied from the kept packet. BM_DropStaleReply flips a bit of byte 7 to fail
  // the sequence check.
  reply[6] = (*kept)[6];
  reply[7] = (*kept)[7];
  if (protocol == APDP || protocol == ConfigQuery) {
    // For APDP and ConfigQuery, bytes 8 to 13 are copied from the kept packet's bytes 8 to 13, and
    // the device address goes at 14.
    std::memcpy(&reply[8], &(*kept)[8], 6);
    std::memcpy(&reply[14], kDevice.data(), 6);
    reply[63] = 12; // name length
    std::memcpy(&reply[68], "HX300-Bridge", 12);
    reply[118] = 1; // 13-byte keys in a ConfigQuery reply
  } else if (protocol == WDCP) {
    // For a WDCP reply, the host address goes at 8, and the kept packet's bytes 20 to 25 go at 14.
    std::memcpy(&reply[8], kHost.data(), 6);
    std::memcpy(&reply[14], &(*kept)[20], 6);
  } else {
    // For every other protocol, the kept packet's bytes 26 to 31 go at 8, and the device address
    // goes at 14.
    std::memcpy(&reply[8], &(*kept)[26], 6);
    std::memcpy(&reply[14], kDevice.data(), 6);
  }
  return reply;
}

// The request is built once so the family table holds the kept packet that the reply must match.
// The reply is then accepted on every iteration.
void AcceptReplyLoop(benchmark::State &state, std::uint8_t protocol, std::uint8_t operation,
                     std::size_t length, nald::KeyMode mode) {
  auto families = std::make_unique<nald::FamilyTable>();
  // Only WDCP needs the device configuration part.
  const NALD_REQUEST request = protocol == WDCP ? MakeWdcpRequest() : MakeRequest(protocol);
  nald::BuildRequest(request, kHost, mode, *families);
  const std::vector<std::uint8_t> reply = ReplyTo(*families, protocol, operation, length);
  NALD_RESPONSE response;
  AllocationCounter counter(state);
  for (auto _ : state) {
    const bool accepted = nald::AcceptReply(reply, kDeviceAddress, mode, *families, response);
    benchmark::DoNotOptimize(accepted);
    benchmark::DoNotOptimize(response);
  }
  // One more call after the loop checks that the reply is accepted. A reply that fails would
  // otherwise be timed quietly as the cheaper drop path.
  if (!nald::AcceptReply(reply, kDeviceAddress, mode, *families, response)) {
    state.SkipWithError("the reply was not accepted");
  }
}

// The reply lengths differ by kind: 184 for APDP and ConfigQuery, 24 for IpSettings and
// BlockTransfer, 28 for WDCP, and 792 for a BlockTransfer that carries a block.
void BM_AcceptApdp(benchmark::State &state) {
  AcceptReplyLoop(state, APDP, 0x10, 184, 2);
}
void BM_AcceptConfigQuery(benchmark::State &state) {
  AcceptReplyLoop(state, ConfigQuery, 0x10, 184, static_cast<nald::KeyMode>(state.range(0)));
}
void BM_AcceptIpSettings(benchmark::State &state) {
  AcceptReplyLoop(state, IpSettings, 0x00, 24, 2);
}
void BM_AcceptWdcp(benchmark::State &state) {
  AcceptReplyLoop(state, WDCP, 0x00, 28, static_cast<nald::KeyMode>(state.range(0)));
}
void BM_AcceptBlockTransfer(benchmark::State &state) {
  AcceptReplyLoop(state, BlockTransfer, 0x00, 24, 2);
}
void BM_AcceptBlockTransferWithBlock(benchmark::State &state) {
  // The same protocol as BM_AcceptBlockTransfer, but with operation 0x30 and a 792-byte reply
  // instead of 0x00 and 24 bytes.
  AcceptReplyLoop(state, BlockTransfer, 0x30, 792, 2);
}
BENCHMARK(BM_AcceptApdp);
BENCHMARK(BM_AcceptConfigQuery)->ArgName("keymode")->Arg(1)->Arg(2);
BENCHMARK(BM_AcceptIpSettings);
BENCHMARK(BM_AcceptWdcp)->ArgName("keymode")->Arg(1)->Arg(2);
BENCHMARK(BM_AcceptBlockTransfer);
BENCHMARK(BM_AcceptBlockTransferWithBlock);

// A datagram that fails the sequence check: the cost of dropping a stray reply.
void BM_DropStaleReply(benchmark::State &state) {
  auto families = std::make_unique<nald::FamilyTable>();
  nald::BuildRequest(MakeRequest(APDP), kHost, 2, *families);
  std::vector<std::uint8_t> reply = ReplyTo(*families, APDP, 0x10, 184);
  // Flipping the lowest bit of byte 7 makes it differ from the kept packet's byte. Every call then
  // takes the rejection path, so there is no check after the loop.
  reply[7] ^= 1;
  NALD_RESPONSE response;
  AllocationCounter counter(state);
  for (auto _ : state) {
    const bool accepted = nald::AcceptReply(reply, kDeviceAddress, 2, *families, response);
    benchmark::DoNotOptimize(accepted);
  }
}
BENCHMARK(BM_DropStaleReply);

} // namespace

BENCHMARK_MAIN();
