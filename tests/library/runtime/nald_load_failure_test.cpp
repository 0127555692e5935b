// Loading the library starts Windows Sockets for it; when that fails the library
// shows "Windows sockets initialization failed." and the program that links it
// does not start.
#include "child_process.h"
#include "testnet.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

namespace {

// The child has standard input, output and error open and nothing else. A limit
// of four descriptors leaves one: the dynamic loader opens each shared library in
// it and closes it again, and at the library's start the sockets layer takes it
// for its wake-up descriptor, so no socket can be opened beside it.
void leaveNoRoomForASocket() {
  const rlimit limit{4, 4};
  setrlimit(RLIMIT_NOFILE, &limit);
}

TEST(NaldLoad, AProgramLinkedWithTheLibraryStartsWhenSocketsCanBeOpened) {
  REQUIRE_TEST_NETWORK();
  const testsupport::ProgramResult run =
      testsupport::RunProgram({testsupport::BuiltProgram("nald_load_host")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "main ran\n");
}

TEST(NaldLoad, WhenSocketsCannotStartTheProgramDoesNotStart) {
  REQUIRE_TEST_NETWORK();
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime needs descriptors of its own (the type checks of
  // polymorphic objects open a pipe) and ends the starved child before the
  // library could; the plain build runs this test.
  GTEST_SKIP() << "a child without free descriptors cannot run the sanitizers";
#endif
  const testsupport::ProgramResult run = testsupport::RunProgram(
      {testsupport::BuiltProgram("nald_load_host")}, {}, leaveNoRoomForASocket);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.out, "") << "main never ran";
  EXPECT_NE(run.err.find("nald: Windows sockets initialization failed.\n"), std::string::npos)
      << run.err;
}

} // namespace
