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
  if (cut_) chunk = stream_cut_line(chunk, out);
  if (cut_ || chunk.empty()) return;
  const void* first = std::memchr(chunk.data(), '\n', chunk.size());
  if (first == nullptr) {
    pending_.append(chunk);
    cut_if_too_long(out);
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
  cut_if_too_long(out);
}

void LineSplitter::cut_if_too_long(std::string* out) {
  if (pending_.size() <= max_line_) return;
  cut_ = true;
  pass_on_pending(out);
}

void LineSplitter::pass_on_pending(std::string* out) {
  // A "\r" at the end stays behind: the "\n" that may follow would drop it.
  const bool keep_cr = !pending_.empty() && pending_.back() == '\r';
  out->append(pending_, 0, pending_.size() - (keep_cr ? 1 : 0));
  pending_.assign(keep_cr ? "\r" : "");
}

std::string_view LineSplitter::stream_cut_line(std::string_view chunk, std::string* out) {
  if (chunk.empty()) return chunk;
  const void* end = std::memchr(chunk.data(), '\n', chunk.size());
  if (end == nullptr) {
    out->append(pending_);  // a waiting "\r" that no "\n" follows
    const bool keep_cr = chunk.back() == '\r';
    out->append(chunk.data(), chunk.size() - (keep_cr ? 1 : 0));
    pending_.assign(keep_cr ? "\r" : "");
    return {};
  }
  std::size_t head = static_cast<std::size_t>(static_cast<const char*>(end) - chunk.data()) + 1;
  if (!pending_.empty()) {
    // The waiting "\r" goes before the chunk's first byte, or is dropped if that is the "\n".
    if (head == 1) pending_.clear();
    out->append(pending_);
    pending_.clear();
  }
  append_dropping_cr(chunk.substr(0, head), out);
  cut_ = false;
  return chunk.substr(head);
}

void LineSplitter::finish(std::string* out) {
  if (pending_.empty() && !cut_) return;
  if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
  out->append(pending_);
  out->push_back('\n');
  pending_.clear();
  cut_ = false;
}

}  // namespace platform::process
