// Line splitting of relayed output: whole runs of lines are copied at once, and only the "\r"
// right before each "\n" is left out.

#include <cstring>

#include "platform/process/line_splitter.h"

namespace platform::process {

namespace {

/// Appends `lines`, which ends with "\n", to *out with every "\r\n" turned into "\n".
void append_dropping_cr(std::string_view lines, std::string* out) {
  const char* data = lines.data();
  std::size_t copy_from = 0;
  std::size_t search_from = 0;
  while (search_from < lines.size()) {
    const void* hit = std::memchr(data + search_from, '\r', lines.size() - search_from);
    if (hit == nullptr) break;
    std::size_t cr = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    // `lines` ends with "\n", so a "\r" is never its last byte.
    if (data[cr + 1] == '\n') {
      out->append(data + copy_from, cr - copy_from);
      copy_from = cr + 1;
    }
    search_from = cr + 1;
  }
  out->append(data + copy_from, lines.size() - copy_from);
}

}  // namespace

void LineSplitter::feed(std::string_view chunk, std::string* out) {
  const void* first = std::memchr(chunk.data(), '\n', chunk.size());
  if (first == nullptr) {
    pending_.append(chunk);
    pass_on_long_tail(out);
    return;
  }
  if (!pending_.empty()) {
    std::size_t head = static_cast<std::size_t>(static_cast<const char*>(first) - chunk.data()) + 1;
    pending_.append(chunk.data(), head);
    append_dropping_cr(pending_, out);
    pending_.clear();
    chunk.remove_prefix(head);
  }
  if (const void* last = memrchr(chunk.data(), '\n', chunk.size())) {
    std::size_t whole = static_cast<std::size_t>(static_cast<const char*>(last) - chunk.data()) + 1;
    append_dropping_cr(chunk.substr(0, whole), out);
    chunk.remove_prefix(whole);
  }
  pending_.assign(chunk);
  pass_on_long_tail(out);
}

void LineSplitter::pass_on_long_tail(std::string* out) {
  while (pending_.size() > max_line_) {
    // A "\r" at the cut stays behind: the "\n" that may follow would drop it.
    std::size_t piece = max_line_;
    if (pending_[piece - 1] == '\r' && piece > 1) --piece;
    out->append(pending_, 0, piece);
    pending_.erase(0, piece);
  }
}

void LineSplitter::finish(std::string* out) {
  if (pending_.empty()) return;
  if (pending_.back() == '\r') pending_.pop_back();
  out->append(pending_);
  out->push_back('\n');
  pending_.clear();
}

}  // namespace platform::process
