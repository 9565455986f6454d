#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/line_splitter.h"

namespace {

using platform::process::LineSplitter;

std::string split_in_chunks(const std::vector<std::string_view>& chunks) {
  LineSplitter splitter;
  std::string out;
  for (std::string_view chunk : chunks) splitter.feed(chunk, &out);
  splitter.finish(&out);
  return out;
}

struct SplitCase {
  const char* name;
  std::string input;
  std::string expected;
};

class LineSplitterCases : public testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitterCases, SameLinesWhereverTheInputIsCut) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(split_in_chunks({c.input}), c.expected) << "in one piece";
  for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
    std::string_view input(c.input);
    EXPECT_EQ(split_in_chunks({input.substr(0, cut), input.substr(cut)}), c.expected)
        << "cut at " << cut;
  }
  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < c.input.size(); ++i)
    bytes.push_back(std::string_view(c.input).substr(i, 1));
  EXPECT_EQ(split_in_chunks(bytes), c.expected) << "byte by byte";
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineSplitterCases,
    testing::Values(SplitCase{"Empty", "", ""}, SplitCase{"OneLine", "a\n", "a\n"},
                    SplitCase{"CrLfThenUnfinishedLine", "a\r\nb", "a\nb\n"},
                    SplitCase{"TwoCrLfLines", "a\r\n\r\n", "a\n\n"},
                    SplitCase{"TwoEmptyLines", "\n\n", "\n\n"},
                    SplitCase{"CrInsideLineKept", "x\ry\n", "x\ry\n"},
                    SplitCase{"CrBeforeCrLfKept", "x\r\r\n", "x\r\n"},
                    SplitCase{"CrAfterLineFeedKept", "a\n\rb\n", "a\n\rb\n"},
                    SplitCase{"CrAtEndEndsLine", "x\r", "x\n"},
                    SplitCase{"LoneCrEndsLine", "\r", "\n"},
                    SplitCase{"LastOfTwoCrsEndsLine", "\r\r", "\r\n"},
                    SplitCase{"UnfinishedLineEnded", "tail", "tail\n"},
                    SplitCase{"MixedLineEnds", "one\ntwo\r\nthree", "one\ntwo\nthree\n"},
                    SplitCase{"InvalidUtf8AndNulPassThrough", std::string("\xff\x00z\xc3\x28\n", 6),
                              std::string("\xff\x00z\xc3\x28\n", 6)}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(LineSplitter, HoldsTheUnfinishedLineUntilItEnds) {
  LineSplitter splitter;
  std::string out;
  splitter.feed("abc", &out);
  EXPECT_EQ(out, "");
  splitter.feed("d\r", &out);
  EXPECT_EQ(out, "");
  splitter.feed("\nef\ng", &out);
  EXPECT_EQ(out, "abcd\nef\n");
  splitter.finish(&out);
  EXPECT_EQ(out, "abcd\nef\ng\n");
  splitter.finish(&out);
  EXPECT_EQ(out, "abcd\nef\ng\n") << "finish twice adds nothing";
}

TEST(LineSplitter, LinesBeyondSixtyFourKibibytesStayWhole) {
  for (std::size_t length : {std::size_t{64 * 1024 - 1}, std::size_t{64 * 1024},
                             std::size_t{64 * 1024 + 1}, std::size_t{1024 * 1024}}) {
    SCOPED_TRACE(length);
    std::string line(length, 'x');
    std::string input = "short\n" + line + "\r\n" + line;
    std::vector<std::string_view> chunks;
    for (std::size_t at = 0; at < input.size(); at += 4096) {
      chunks.push_back(std::string_view(input).substr(at, 4096));
    }
    EXPECT_EQ(split_in_chunks(chunks), "short\n" + line + "\n" + line + "\n");
  }
}

TEST(LineSplitter, LinesBeyondTheLimitGoOutAsTheyComeOnceCut) {
  struct Case {
    std::string input;
    std::vector<std::string> pieces;  // what each feed of one byte at a time added
  };
  for (const Case& c :
       {Case{"abcd\n", {"abcd\n"}}, Case{"abcdef\n", {"abcde", "f", "\n"}},
        Case{"abcdefg", {"abcde", "f", "g", "\n"}}, Case{"abc\r\n", {"abc\n"}},
        Case{"abcd\r\n", {"abcd", "\n"}}, Case{"abcd\rx", {"abcd", "\rx", "\n"}},
        Case{"abcde\r\nx", {"abcde", "\n", "x\n"}}, Case{"abcde", {"abcde", "\n"}}}) {
    SCOPED_TRACE(c.input);
    LineSplitter splitter(4);
    std::vector<std::string> pieces;
    for (char byte : c.input) {
      std::string out;
      splitter.feed(std::string_view(&byte, 1), &out);
      if (!out.empty()) pieces.push_back(out);
    }
    std::string out;
    splitter.finish(&out);
    if (!out.empty()) pieces.push_back(out);
    EXPECT_EQ(pieces, c.pieces);
  }
}

/// What the splitter must make of `input` whatever its limit: every "\r\n" a "\n", and an
/// unfinished last line ended by "\n" in place of a final "\r".
std::string lines_of(std::string input) {
  std::string out;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
    out += input[i];
  }
  if (!out.empty() && out.back() != '\n') {
    if (input.back() == '\r') out.pop_back();
    out += '\n';
  }
  return out;
}

TEST(LineSplitter, CutLinesKeepEveryByteWhereverTheInputAndTheLinesAreCut) {
  const std::string inputs[] = {
      "abcdefgh\r\nij\rkl\r\r\nmnopqrstu\r", "\r\r\r\r\r\r\n\r\n", "abcd\r\r\nefghi\rj\n\nk",
      "x\n0123456789abcdef\r\n\r\n0123\r4567\r89\r", std::string("\0\xff\r\0\0\0\0\r\n", 9)};
  for (std::size_t limit : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4},
                            std::size_t{7}, std::string::npos}) {
    for (const std::string& input : inputs) {
      const std::string expected = lines_of(input);
      for (std::size_t chunk = 1; chunk <= input.size(); ++chunk) {
        SCOPED_TRACE(testing::Message() << "limit " << limit << ", chunks of " << chunk << ": "
                                        << testing::PrintToString(input));
        LineSplitter splitter(limit);
        std::string out;
        for (std::size_t at = 0; at < input.size(); at += chunk) {
          splitter.feed(std::string_view(input).substr(at, chunk), &out);
        }
        splitter.finish(&out);
        EXPECT_EQ(out, expected);
      }
    }
  }
}

}  // namespace
