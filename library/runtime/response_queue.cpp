/*
 * Keeps the ring in one array. Growing copies the waiting records, oldest first, to the front of a
 * new array, so head_ restarts at 0.
 */
#include "response_queue.h"

#include <algorithm>
#include <cstring>

namespace nald {

// With no records waiting, the loop never divides by the old room_, which may still be 0.
void ResponseQueue::moveTo(std::size_t room) {
  auto moved = std::make_unique_for_overwrite<NALD_RESPONSE[]>(room);
  for (std::size_t n = 0; n < count_; ++n)
    moved[n] = records_[(head_ + n) % room_];
  records_ = std::move(moved);
  room_ = room;
  head_ = 0;
}

void ResponseQueue::MakeRoom(std::size_t records) {
  if (records > room_)
    moveTo(records);
}

void ResponseQueue::Append(const NALD_RESPONSE &record) {
  if (count_ == room_)
    moveTo(std::max<std::size_t>(room_ * 2, 1));
  std::memcpy(&records_[(head_ + count_) % room_], &record, sizeof record);
  ++count_;
}

void ResponseQueue::RemoveOldest() {
  // Nothing is checked here; TakeResponse tests Empty before it takes a record.
  head_ = (head_ + 1) % room_;
  --count_;
}

void ResponseQueue::Clear() {
  head_ = 0;
  count_ = 0;
}

} // namespace nald
