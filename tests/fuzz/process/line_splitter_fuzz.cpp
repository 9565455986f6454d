// Feeds random bytes through LineSplitter in random chunks and checks the result against a
// plain reading of the line rules on the whole input at once.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/process/line_splitter.h"

namespace {

/// Every "\n" ends a line and one "\r" before it goes; a non-empty rest is a last line (again
/// without one trailing "\r"); each line comes out followed by "\n".
std::string reference_split(const std::string& input) {
  std::string out;
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\n', start);
    std::size_t stop = end == std::string::npos ? input.size() : end;
    std::string line = input.substr(start, stop - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out += line;
    out += '\n';
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // A splitter that passes long lines on in pieces gives the same bytes in the end.
  const std::size_t max_line = provider.ConsumeIntegralInRange<std::size_t>(1, 64);
  std::string input;
  platform::process::LineSplitter splitter;
  platform::process::LineSplitter capped(max_line);
  std::string out, capped_out;
  while (provider.remaining_bytes() > 0) {
    std::size_t length = provider.ConsumeIntegralInRange<std::size_t>(0, 300);
    std::string chunk = provider.ConsumeBytesAsString(length);
    input += chunk;
    splitter.feed(chunk, &out);
    // Only whole lines come out before the end.
    if (!out.empty() && out.back() != '\n') std::abort();
    capped.feed(chunk, &capped_out);
  }
  splitter.finish(&out);
  capped.finish(&capped_out);
  if (out != reference_split(input)) std::abort();
  if (capped_out != out) std::abort();
  return 0;
}
