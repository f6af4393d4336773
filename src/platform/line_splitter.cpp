/*
 * Splits chunks at line feeds, keeping an unfinished line in pending_ across feed calls until its
 * line feed arrives. finish hands over that remainder as it stands, without removing a carriage
 * return.
 */
#include "platform/line_splitter.hpp"

#include <cstring>

namespace tovira::platform {
namespace {

void deliver(std::string_view line, const LineSplitter::OnLine& on_line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  on_line(line);
}

}  // namespace

bool LineSplitter::feed(std::string_view chunk, const OnLine& on_line) {
  while (!chunk.empty()) {
    const void* lf = std::memchr(chunk.data(), '\n', chunk.size());
    const std::size_t length = lf == nullptr ? chunk.size() : static_cast<const char*>(lf) - chunk.data();
    // The held part and this chunk's part are counted together: with a cap of 10, 6 held and 5 new
    // bytes make 11, so the line is dropped.
    if (max_line_bytes_ != 0 && pending_.size() + length > max_line_bytes_) {
      pending_.clear();
      return false;
    }
    if (lf == nullptr) {
      pending_.append(chunk);
      break;
    }
    // A line that lies wholly within this chunk is delivered straight from the chunk, with no
    // copy.
    if (pending_.empty()) {
      deliver(chunk.substr(0, length), on_line);
    } else {
      pending_.append(chunk.substr(0, length));
      // The line is moved out before delivery, so pending_ is empty again while the handler runs.
      std::string line = std::move(pending_);
      pending_.clear();
      deliver(line, on_line);
    }
    chunk.remove_prefix(length + 1);
  }
  return true;
}

void LineSplitter::finish(const OnLine& on_line) {
  if (pending_.empty()) return;
  std::string line = std::move(pending_);
  pending_.clear();
  on_line(line);
}

}  // namespace tovira::platform
