// Line splitting of relayed output: whole runs of lines are copied at once, and only the "\r"
// right before each "\n" is left out.

#include <algorithm>
#include <cstring>

#include "platform/process/line_splitter.h"

namespace platform::process {

namespace {

/// An unfinished line longer than this gets room up to the limit, and this much beyond, at once.
constexpr std::size_t kGrowthStep = 64 * 1024;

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
    hold(chunk);
    cut_if_too_long(out);
    return;
  }
  if (!pending_.empty()) {
    std::size_t head = static_cast<std::size_t>(static_cast<const char*>(first) - chunk.data()) + 1;
    hold(chunk.substr(0, head));
    append_dropping_cr(pending_, out);
    pending_.clear();
    chunk.remove_prefix(head);
  }
  if (const void* last = memrchr(chunk.data(), '\n', chunk.size())) {
    std::size_t whole = static_cast<std::size_t>(static_cast<const char*>(last) - chunk.data()) + 1;
    append_dropping_cr(chunk.substr(0, whole), out);
    chunk.remove_prefix(whole);
  }
  hold(chunk);  // pending_ is empty here
  cut_if_too_long(out);
}

void LineSplitter::hold(std::string_view more) {
  // A line longer than a read gets room up to the limit at once: growing by doubling would copy
  // it several times and, while copying, hold it twice.
  const std::size_t needed = pending_.size() + more.size();
  if (needed > pending_.capacity() && needed > kGrowthStep && max_line_ != std::string::npos) {
    pending_.reserve(std::max(needed, max_line_ + kGrowthStep));
  }
  pending_.append(more);
}

void LineSplitter::cut_if_too_long(std::string* out) {
  if (pending_.size() <= max_line_) return;
  cut_ = true;
  // A "\r" at the end stays behind: the "\n" that may follow would drop it.
  const bool keep_cr = pending_.back() == '\r';
  if (keep_cr) pending_.pop_back();
  if (out->empty()) {
    out->swap(pending_);  // the line's buffer goes out as it is, and is not kept here
  } else {
    out->append(pending_);
  }
  std::string().swap(pending_);
  if (keep_cr) pending_.push_back('\r');
}

std::string_view LineSplitter::stream_cut_line(std::string_view chunk, std::string* out) {
  if (chunk.empty()) return chunk;
  const void* end = std::memchr(chunk.data(), '\n', chunk.size());
  if (end == nullptr) {
    out->append(pending_);  // a waiting "\r" that no "\n" follows
    const bool keep_cr = chunk.back() == '\r';
    out->append(chunk.data(), chunk.size() - (keep_cr ? 1 : 0));
    pending_.clear();
    if (keep_cr) pending_.push_back('\r');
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
