// Global memory blocks.
#include <windows.h>

#include "win32/memory_seams.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(GlobalMemory, ZeroInitialisedBlocksAreZeroAndWritable) {
  // Both flags must give zeroed memory; GPTR includes zero-initialisation.
  for (UINT flags : {static_cast<UINT>(GPTR), static_cast<UINT>(GMEM_ZEROINIT)}) {
    auto *block = static_cast<unsigned char *>(GlobalAlloc(flags, 4096));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; ++i)
      ASSERT_EQ(block[i], 0) << i;
    // Writing all 4096 bytes shows the whole block is usable.
    std::memset(block, 0x5A, 4096);
    // GlobalFree returns null on success.
    EXPECT_EQ(GlobalFree(block), nullptr);
  }
}

TEST(GlobalMemory, AnEmptyBlockIsStillABlock) {
  HGLOBAL first = GlobalAlloc(GPTR, 0);
  HGLOBAL second = GlobalAlloc(GPTR, 0);
  ASSERT_NE(first, nullptr);
  // Even zero-byte blocks are non-null and distinct.
  EXPECT_NE(first, second);
  GlobalFree(first);
  GlobalFree(second);
}

TEST(GlobalMemory, MovableBlocksAreNotProvided) {
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 16), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(GlobalMemory, TheHookMakesAllocationsFail) {
  win32::SetGlobalAllocFailing(true);
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GPTR, 16), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  // Turned off again so later allocations in this test and in other tests succeed.
  win32::SetGlobalAllocFailing(false);
  HGLOBAL block = GlobalAlloc(GPTR, 16);
  EXPECT_NE(block, nullptr);
  GlobalFree(block);
}

} // namespace
