// The output stream.
#include "core/sink.h"

#include <charconv>

namespace kelmetra {

// A descriptor without a writer would lose its output: kept in memory then.
Sink::Sink(int fd, BlockWriter writer, std::size_t room)
    : fd_(writer ? fd : kMemory), writer_(writer) {
  buffer_.reserve(fd_ == kMemory ? 4096 : room);
}

Sink::~Sink() = default;

void Sink::Blanks(std::size_t count) {
  static constexpr std::string_view kBlanks = "                                ";
  while (count > kBlanks.size()) {
    Put(kBlanks);
    count -= kBlanks.size();
  }
  Put(kBlanks.substr(0, count));
}

void Sink::Decimal(std::int64_t value) {
  // Holds the longest value, a minus sign and 19 digits, so to_chars cannot run out of room.
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  Put(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void Sink::WriteOut() {
  // Once failed_ is set the writer is not called again, so failure_reason_ keeps the first reason;
  // the buffer is emptied either way.
  if (!failed_ && !buffer_.empty() && !writer_(fd_, buffer_, failure_reason_)) failed_ = true;
  buffer_.clear();
}

bool Sink::Flush() {
  // A memory sink must skip WriteOut, which would clear the text that contents() returns.
  if (fd_ != kMemory) WriteOut();
  return !failed_;
}

}  // namespace kelmetra
