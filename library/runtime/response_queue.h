// The queue of response records waiting for NALD_GetData, oldest first. A ring:
// appending and taking cost the same however many records wait, and room once
// made is kept until the library is unloaded.
#pragma once

#include "nald.h"

#include <cstddef>
#include <memory>

namespace nald {

class ResponseQueue {
public:
  // The room that each socket makes when it is constructed.
  static constexpr std::size_t kRoomMadeBySocket = 1000;

  // Makes room for at least `records` records, keeping those waiting in order.
  void MakeRoom(std::size_t records);
  // Adds a record at the end; a full queue first doubles its room. Throws
  // std::bad_alloc when that room cannot be had (the record is then not added).
  void Append(const NALD_RESPONSE &record);
  // The oldest record; the queue must not be empty.
  const NALD_RESPONSE &Oldest() const { return records_[head_]; }
  // Removes the oldest record; the queue must not be empty.
  void RemoveOldest();
  // Discards every record; the room stays.
  void Clear();

  bool Empty() const { return count_ == 0; }
  std::size_t Size() const { return count_; }
  std::size_t Room() const { return room_; }

private:
  void moveTo(std::size_t room);

  std::unique_ptr<NALD_RESPONSE[]> records_;
  std::size_t room_ = 0;
  std::size_t head_ = 0;  // index of the oldest record
  std::size_t count_ = 0; // records waiting
};

} // namespace nald
