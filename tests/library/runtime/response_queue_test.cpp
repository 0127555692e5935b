// The response queue: order, room, growth and clearing.
#include "response_queue.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Every byte of the record is the low byte of number and the first four ProtocolPart bytes hold
// all of it. For example, 300 fills the record with 0x2C and starts ProtocolPart with 300, so a
// partial or shifted copy fails the whole-record memcmp.
NALD_RESPONSE record(std::uint32_t number) {
  NALD_RESPONSE r;
  std::memset(&r, static_cast<int>(number & 0xFF), sizeof r);
  std::memcpy(r.ProtocolPart, &number, sizeof number);
  return r;
}

std::uint32_t numberOf(const NALD_RESPONSE &r) {
  std::uint32_t number;
  std::memcpy(&number, r.ProtocolPart, sizeof number);
  return number;
}

TEST(ResponseQueue, RecordsLeaveOldestFirstWholeAndUnchanged) {
  nald::ResponseQueue queue;
  // Room for four: three appended, one removed, then three more, so the appends pass the ring's
  // end and five records exceed the room of four.
  queue.MakeRoom(4);
  for (std::uint32_t n = 0; n < 3; ++n)
    queue.Append(record(n));
  const NALD_RESPONSE expected = record(0);
  EXPECT_EQ(std::memcmp(&queue.Oldest(), &expected, sizeof expected), 0);
  queue.RemoveOldest();
  // Wrap around the end of the ring.
  for (std::uint32_t n = 3; n < 6; ++n)
    queue.Append(record(n));
  for (std::uint32_t n = 1; n < 6; ++n) {
    ASSERT_FALSE(queue.Empty());
    EXPECT_EQ(numberOf(queue.Oldest()), n);
    queue.RemoveOldest();
  }
  EXPECT_TRUE(queue.Empty());
}

TEST(ResponseQueue, BeyondItsRoomItDoublesAndLosesNothing) {
  nald::ResponseQueue queue;
  // The room a socket makes is 1000 records, as the next line checks.
  queue.MakeRoom(nald::ResponseQueue::kRoomMadeBySocket);
  EXPECT_EQ(queue.Room(), 1000u);
  // Start mid-ring so that growing must unwrap the records.
  for (std::uint32_t n = 0; n < 600; ++n)
    queue.Append(record(n));
  for (std::uint32_t n = 0; n < 600; ++n)
    queue.RemoveOldest();
  // Going from 600 appended and 600 removed to 5000 appended doubles the room 1000 to 2000 to 4000
  // to 8000, because 4000 is still short of 5000.
  for (std::uint32_t n = 0; n < 5000; ++n)
    queue.Append(record(n));
  EXPECT_EQ(queue.Room(), 8000u);
  EXPECT_EQ(queue.Size(), 5000u);
  for (std::uint32_t n = 0; n < 5000; ++n) {
    ASSERT_EQ(numberOf(queue.Oldest()), n);
    queue.RemoveOldest();
  }
}

TEST(ResponseQueue, MakingRoomKeepsTheWaitingRecordsAndNeverShrinks) {
  nald::ResponseQueue queue;
  // Appending to a queue that was never given room still works.
  queue.Append(record(7)); // a queue without room first makes some
  queue.Append(record(8));
  queue.MakeRoom(1000);
  EXPECT_EQ(queue.Room(), 1000u);
  // Asking for less than the current room keeps 1000.
  queue.MakeRoom(10);
  EXPECT_EQ(queue.Room(), 1000u);
  EXPECT_EQ(numberOf(queue.Oldest()), 7u);
}

TEST(ResponseQueue, ClearingDiscardsTheRecordsAndKeepsTheRoom) {
  nald::ResponseQueue queue;
  queue.MakeRoom(1000);
  // 1500 records doubles 1000 to 2000; Clear then keeps the 2000.
  for (std::uint32_t n = 0; n < 1500; ++n)
    queue.Append(record(n));
  queue.Clear();
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.Room(), 2000u);
  queue.Append(record(42));
  EXPECT_EQ(numberOf(queue.Oldest()), 42u);
}

} // namespace
