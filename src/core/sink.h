// The output stream: buffered, CR LF line ends, and a failure that sticks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelmetra {

// How a Sink with a file descriptor writes a block: every byte, or false
// with the system's reason. The core writes to no file itself; whoever
// opens one hands over the platform's writer.
using BlockWriter = bool (*)(int fd, std::string_view bytes, std::string& reason);

// Collects output in one buffer and writes it to a file descriptor in large
// blocks through its writer, or keeps it all in memory when it has none
// (tests, fuzzing, benchmarks). After the first failed write everything
// later is dropped, so the file holds exactly what was written before the
// failure.
class Sink {
 public:
  static constexpr int kMemory = -1;

  Sink() : Sink(kMemory, nullptr) {}
  // `room`: the buffer's first capacity, a block and a line by default.
  Sink(int fd, BlockWriter writer, std::size_t room = kBlock + 512);
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink();

  void Put(std::string_view text) {
    if (failed_) return;
    buffer_.append(text);
    if (buffer_.size() >= kBlock && fd_ != kMemory) WriteOut();
  }
  void Put(char c) { Put(std::string_view(&c, 1)); }
  void Blanks(std::size_t count);
  void Decimal(std::int64_t value);
  void EndLine() { Put("\r\n"); }
  void Line(std::string_view text) {
    Put(text);
    EndLine();
  }

  // Writes out what is buffered; false once any write has failed.
  bool Flush();
  bool failed() const { return failed_; }
  // The system's reason for the first failed write; empty before one.
  const std::string& failure_reason() const { return failure_reason_; }

  // The descriptor written to; kMemory for a memory sink.
  int fd() const { return fd_; }

  // Everything written so far, for a memory sink.
  const std::string& contents() const { return buffer_; }
  void clear() { buffer_.clear(); }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  void WriteOut();

  std::string buffer_;
  int fd_;
  BlockWriter writer_;
  bool failed_ = false;
  std::string failure_reason_;
};

}  // namespace kelmetra
