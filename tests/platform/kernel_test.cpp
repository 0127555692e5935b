// Tick counter and debugger output of the stand-in.
#include <windows.h>

#include "win32/test_seams.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(TickCount, ElapsedTimeLoopStartedBeforeTheWrapLastsItsFullLength) {
  // Starting 100 ms before the wrap makes the 300 ms loop cross it.
  win32::SetTickCountStart(0xFFFFFFFFu - 100); // 100 ms before the counter wraps
  const DWORD start = GetTickCount();
  const auto wallStart = std::chrono::steady_clock::now();
  bool wrapped = false;
  DWORD previous = start;
  // Unsigned subtraction makes the wrap harmless. Start is 0xFFFFFFFF - 100 = 4294967195; after
  // 300 ms the counter reads 199, and 199 - 4294967195 wraps to 300.
  while (GetTickCount() - start < 300) {
    DWORD now = GetTickCount();
    // A reading below the previous one can only come from the wrap.
    wrapped = wrapped || now < previous;
    previous = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto wall = std::chrono::steady_clock::now() - wallStart;
  EXPECT_TRUE(wrapped) << "the counter should have wrapped during the loop";
  // 299 rather than 300 leaves 1 ms of slack for rounding.
  EXPECT_GE(wall, std::chrono::milliseconds(299)) << "the loop ended early";
}

TEST(TickCount, CountsMilliseconds) {
  win32::SetTickCountStart(1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  DWORD now = GetTickCount();
  // Started at 1000, so after 50 ms it must read at least 1050.
  EXPECT_GE(now, 1050u);
}

TEST(DebugOutput, TextArrivesUnchangedInOnePiece) {
  std::vector<std::string> captured;
  win32::SetDebugOutputSink([&](const std::string &text) { captured.push_back(text); });
  OutputDebugStringA("[APDP]Found device IP=192.168.1.225 name=\"HX300\"");
  OutputDebugStringA("");
  OutputDebugStringA("line\n");
  // A null pointer is expected to produce nothing, while the empty string above is still
  // delivered.
  OutputDebugStringA(nullptr);
  // An empty sink goes back to the default output.
  win32::SetDebugOutputSink({});
  EXPECT_EQ(captured, (std::vector<std::string>{
                          "[APDP]Found device IP=192.168.1.225 name=\"HX300\"", "", "line\n"}));
}

TEST(DebugOutput, DefaultsToStandardError) {
  ::testing::internal::CaptureStderr();
  OutputDebugStringA("[NALD]Response prot=11 op=10\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[NALD]Response prot=11 op=10\n");
}

} // namespace
