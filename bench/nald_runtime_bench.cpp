// Cost per record of the library's runtime:
//  - the response queue with 1,000 and 100,000 records waiting: appending one and
//    taking the oldest must cost the same however many wait;
//  - the receive path of one reply, from the received datagram to the record
//    taken by the window procedure that the notification reached;
//  - the same through a real socket (only inside scripts/testnet run).
#include "nald_socket.h"
#include "response_queue.h"
#include "wire/packet_layout.h"
#include "wire/protocol_family.h"

#include "win32/event_source.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr UINT kNotifyMessage = WM_USER + 701;
constexpr std::array<std::uint8_t, 6> kDeviceMac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
constexpr std::size_t kApdpReplyLength = 184;

void QueueAppendAndTake(benchmark::State &state) {
  nald::ResponseQueue queue;
  queue.MakeRoom(nald::ResponseQueue::kRoomMadeBySocket);
  NALD_RESPONSE record{};
  const auto waiting = static_cast<std::size_t>(state.range(0));
  for (std::size_t n = 0; n < waiting; ++n)
    queue.Append(record);
  NALD_RESPONSE taken;
  for (auto _ : state) {
    queue.Append(record);
    std::memcpy(&taken, &queue.Oldest(), sizeof taken);
    queue.RemoveOldest();
    benchmark::DoNotOptimize(taken);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(QueueAppendAndTake)->Arg(1000)->Arg(100000);

// A library state with one interface and a kept discovery request, and a window
// whose procedure takes each announced record, as a caller's would.
class ReceiveSetup {
public:
  ReceiveSetup() {
    current = this;
    static const bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = WindowProc;
      wc.lpszClassName = "ReceiveBenchWindow";
      return RegisterClassA(&wc) != 0;
    }();
    benchmark::DoNotOptimize(registered);
    window_ = CreateWindowExA(0, "ReceiveBenchWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              nullptr, nullptr);
    library_.notifyWindow = window_;
    library_.notifyMessage = kNotifyMessage;
    library_.keyMode = 2;
    library_.interfaceTable.Append(ADAPTER_ENTRY{0, {0x02, 0, 0, 0, 0, 0x01, 0, 0}});
    library_.socket = std::make_unique<CNaldSocket>(library_);

    NALD_REQUEST discovery{};
    discovery.Protocol = APDP;
    socket().request = &discovery;
    socket().SendRequest(); // keeps the packet; the socket is not open, nothing leaves
    socket().request = nullptr;

    // A device's reply to that request.
    const auto kept = *library_.families.KeptPacket(nald::Family::ApdpAndConfigQuery);
    namespace layout = nald::layout;
    reply_.assign(kApdpReplyLength, 0);
    std::memcpy(reply_.data(), kept.data(), layout::kHeaderSize);
    reply_[layout::kOperationOffset] = layout::kDeviceReplyOperation;
    std::memcpy(&reply_[layout::reply::kFirstMac], &kept[layout::request::kDiscoveryHostMac],
                layout::kMacSize);
    std::memcpy(&reply_[layout::reply::kDeviceMac], kDeviceMac.data(), kDeviceMac.size());
    reply_[layout::reply::kApdpNameLength] = 5;
    std::memcpy(&reply_[layout::reply::kApdpDeviceName], "HX300", 5);
  }

  ~ReceiveSetup() {
    library_.socket.reset();
    DestroyWindow(window_);
    current = nullptr;
  }

  ReceiveSetup(const ReceiveSetup &) = delete;
  ReceiveSetup &operator=(const ReceiveSetup &) = delete;

  CNaldSocket &socket() { return *library_.socket; }
  const std::vector<std::uint8_t> &reply() const { return reply_; }
  std::size_t taken() const { return taken_; }

private:
  static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kNotifyMessage && wParam == NALD_NOTIFY_RESPONSE && current != nullptr) {
      NALD_RESPONSE record;
      if (current->socket().TakeResponse(&record) == NALD_OK)
        ++current->taken_;
      benchmark::DoNotOptimize(record);
      return 0;
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
  }

  static ReceiveSetup *current;
  nald::LibraryState library_;
  HWND window_ = nullptr;
  std::vector<std::uint8_t> reply_;
  std::size_t taken_ = 0;
};
ReceiveSetup *ReceiveSetup::current = nullptr;

void ReceivePathPerReply(benchmark::State &state) {
  ReceiveSetup setup;
  SOCKADDR_IN source{};
  source.sin_family = AF_INET;
  source.sin_addr.s_addr = inet_addr("192.168.1.225");
  for (auto _ : state)
    setup.socket().HandleDatagram(setup.reply(), source);
  if (setup.taken() != static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("a reply was not taken");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReceivePathPerReply);

// From a datagram sent on the loopback interface to the record taken: the kernel,
// the read notification, the message loop, the receive handler and the window
// procedure.
void ReceivePathThroughSocket(benchmark::State &state) {
  if (std::getenv("TESTNET") == nullptr) {
    state.SkipWithError("opens sockets: run it through scripts/testnet run");
    return;
  }
  ReceiveSetup setup;
  if (!setup.socket().Open()) {
    state.SkipWithError("cannot open the socket");
    return;
  }
  SOCKADDR_IN to{};
  socklen_t length = sizeof to;
  getsockname(setup.socket().m_hSocket, reinterpret_cast<SOCKADDR *>(&to), &length);
  to.sin_addr.s_addr = inet_addr("127.0.0.1");
  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  MSG msg;
  for (auto _ : state) {
    const std::size_t before = setup.taken();
    sendto(sender, setup.reply().data(), setup.reply().size(), 0,
           reinterpret_cast<const SOCKADDR *>(&to), sizeof to);
    while (setup.taken() == before) {
      if (win32::WaitForMessage(1000) && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    }
  }
  ::close(sender);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReceivePathThroughSocket);

} // namespace

BENCHMARK_MAIN();
