#include "platform/text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace platform::text {
namespace {

struct QuoteCase {
  std::string input;
  std::string quoted;
};

const QuoteCase kQuoteCases[] = {
    {"", R"("")"},
    {"plain text 123 ~!@#$%^&*()", "\"plain text 123 ~!@#$%^&*()\""},
    {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
    {"'single'", R"("'single'")"},
    // printable non-ASCII stays as it is
    {"caf\u00e9 \u20ac \U0001F600 \uFFFD", "\"caf\u00e9 \u20ac \U0001F600 \uFFFD\""},
    {"\u0301", "\"\u0301\""},  // a combining mark (M)
    {"\u00a1\u00ff", "\"\u00a1\u00ff\""},
    // control characters with short escapes
    {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
    // other controls below U+0020, lower-case hex
    {std::string("\0", 1), R"("\x00")"},
    {"\x01\x1b\x1f", R"("\x01\x1b\x1f")"},
    // other non-printables below U+10000
    {"\x7f", R"("\u007f")"},
    {"\u0080\u009f", R"("\u0080\u009f")"},
    {"\u00a0", R"("\u00a0")"},
    {"\u00ad", R"("\u00ad")"},
    {"\u2028\u2029", R"("\u2028\u2029")"},
    {"\u3000", R"("\u3000")"},
    {"\ufeff", R"("\ufeff")"},
    {"\u0378", R"("\u0378")"},  // unassigned
    {"\ue000", R"("\ue000")"},  // private use
    {"\uffff", R"("\uffff")"},
    // non-printables from U+10000 up
    {"\U000E0001", R"("\U000e0001")"},
    {"\U0010FFFF", R"("\U0010ffff")"},
    {"\U000F0000", R"("\U000f0000")"},
    // Unicode 10.0, not a later version, decides what is printable
    {"\u20bf", "\"\u20bf\""},           // BITCOIN SIGN, new in 10.0
    {"\u20c0", R"("\u20c0")"},          // SOM SIGN, new in 14.0
    {"\U0001F97A", R"("\U0001f97a")"},  // new in 11.0
    {"\u08be", R"("\u08be")"},          // new in 13.0
    {"\U0002CEA1", "\"\U0002CEA1\""},   // last of CJK Extension E
    {"\U0002CEB0", "\"\U0002CEB0\""},   // CJK Extension F, new in 10.0
    // bytes that do not begin valid UTF-8: one \xNN each, decoding resumes at the next byte
    {"\xff", R"("\xff")"},
    {"\x80", R"("\x80")"},
    {"a\x80\x80z", R"("a\x80\x80z")"},
    {"\xe2\x82", R"("\xe2\x82")"},                  // truncated
    {"\xe2\x82z", R"("\xe2\x82z")"},                // truncated before ASCII
    {"\xe2\xe2\x82\xac", "\"\\xe2\u20ac\""},        // truncated before a valid sequence
    {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong "/"
    {"\xc1\xbf", R"("\xc1\xbf")"},                  // overlong
    {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},          // overlong, three bytes
    {"\xf0\x82\x82\xac", R"("\xf0\x82\x82\xac")"},  // overlong, four bytes
    {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // encoded surrogate
    {"\xed\xbf\xbf", R"("\xed\xbf\xbf")"},          // encoded surrogate
    {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
    {"\xf5\x80\x80\x80", R"("\xf5\x80\x80\x80")"},
    {"\xef\xbf\xbd", "\"\uFFFD\""},  // an encoded U+FFFD is valid and printable
};

TEST(QuoteTest, EscapesLikeThePercentQPlaceholder) {
  for (const QuoteCase& c : kQuoteCases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(quote(c.input), c.quoted);
  }
}

struct ErrnoCase {
  int err;
  const char* text;
};

// The texts the tool's messages rely on, the exceptions and the numbers without a text.
const ErrnoCase kErrnoCases[] = {
    {1, "operation not permitted"},
    {2, "no such file or directory"},
    {5, "input/output error"},
    {8, "exec format error"},
    {11, "resource temporarily unavailable"},
    {12, "cannot allocate memory"},
    {13, "permission denied"},
    {17, "file exists"},
    {20, "not a directory"},
    {21, "is a directory"},
    {24, "too many open files"},
    {26, "text file busy"},
    {28, "no space left on device"},
    {30, "read-only file system"},
    {32, "broken pipe"},
    {36, "file name too long"},
    {40, "too many levels of symbolic links"},
    {101, "network is unreachable"},
    {104, "connection reset by peer"},
    {110, "connection timed out"},
    {111, "connection refused"},
    {113, "no route to host"},
    {122, "disk quota exceeded"},
    {73, "RFS specific error"},
    {81, ".lib section in a.out corrupted"},
    {116, "stale NFS file handle"},
    {132, "operation not possible due to RF-kill"},
    {41, "errno 41"},
    {58, "errno 58"},
    {133, "errno 133"},
    {134, "errno 134"},
    {4096, "errno 4096"},
    {0, "errno 0"},
    {-1, "errno -1"},
};

TEST(ErrnoTextTest, GivesTheToolsOwnTexts) {
  for (const ErrnoCase& c : kErrnoCases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(errno_text(c.err), c.text);
  }
}

// The table is the C library's English text with a lower-case first letter; the comparison
// here guards against typos in the table, the tool itself never asks the C library.
TEST(ErrnoTextTest, MatchesTheCLibrarysEnglishTexts) {
  std::setlocale(LC_MESSAGES, "C");
  for (int err = 1; err <= 132; ++err) {
    if (err == 41 || err == 58 || err == 73 || err == 81 || err == 116) continue;
    SCOPED_TRACE(err);
    std::string expected = std::strerror(err);
    expected[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(expected[0])));
    EXPECT_EQ(errno_text(err), expected);
  }
}

TEST(SysErrorTest, JoinsOperationPathAndText) {
  EXPECT_EQ(sys_error("open", "/x", ENOENT), "open /x: no such file or directory");
  EXPECT_EQ(sys_error("open", "", ENOENT), "open : no such file or directory");
  EXPECT_EQ(sys_error("read", "a b/", EISDIR), "read a b/: is a directory");
  EXPECT_EQ(sys_error("close", "f", 200), "close f: errno 200");
  EXPECT_EQ(sys_error("open", "/home/a\n2026/01/01 [INFO] x\xC2\x9b", ENOENT),
            "open /home/a\\n2026/01/01 [INFO] x\\u009b: no such file or directory");
}

TEST(EscapeControlsTest, C0DelAndC1EscapedOtherTextKept) {
  const struct {
    std::string in;
    std::string keep;
    std::string out;
  } cases[] = {
      {"plain \\ text", "", "plain \\ text"},
      {"a\nb\r\x1b[2J\x7f", "", "a\\nb\\r\\x1b[2J\\x7f"},
      {"a\n\tb", "\n\t", "a\n\tb"},
      {"csi\xC2\x9b"
       "31m nel\xC2\x85 end\xC2\x80",
       "", "csi\\u009b31m nel\\u0085 end\\u0080"},
      {"byte\x9b"
       "31m \x80\xa0",
       "", "byte\\x9b31m \\x80\xa0"},
      {"kept \xC2\xA0\xC3\xA9\xE2\x80\xA8", "", "kept \xC2\xA0\xC3\xA9\xE2\x80\xA8"},
      {"\xC2\x9b", "\x9b", "\\u009b"},  // keep names bytes below 0x80 only
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.in, c.keep), c.out) << quote(c.in);
}

TEST(Utf8Test, Validity) {
  for (const char* good : {"", "abc", "\xC3\xA9", "\xE2\x80\xA8", "\xEF\xBB\xBF",
                           "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\x7F"}) {
    EXPECT_TRUE(is_valid_utf8(good)) << good;
  }
  for (const char* bad : {"\xFF", "\xC3", "a\xC3(", "\xC0\x80", "\xE0\x80\xAF", "\xED\xA0\x80",
                          "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\x80", "\xF0\x9F\x98"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

TEST(TextHelpersTest, LowerTrimHex) {
  EXPECT_EQ(ascii_lower("Content-MD5 \xC3\x89"), "content-md5 \xC3\x89");
  const std::pair<std::string, std::string> trimmed[] = {
      {"", ""}, {" \t\r\n\v\f", ""}, {"\ta b\n", "a b"}, {"x", "x"}, {"\xC2\xA0x", "\xC2\xA0x"}};
  for (const auto& [in, out] : trimmed) EXPECT_EQ(trim(in), out) << quote(in);
  EXPECT_EQ(hex(std::string("\0\x01\xAB\xFF", 4)), "0001abff");
  EXPECT_EQ(hex(""), "");
}

TEST(SplitLinesTest, EveryLineOnceWithoutItsLineFeed) {
  using Lines = std::vector<std::string_view>;
  const std::pair<std::string_view, Lines> cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"id\trefs/heads/main\r\n", {"id\trefs/heads/main\r"}},  // only the line feed goes
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(split_lines(text), lines) << quote(text);
}

}  // namespace
}  // namespace platform::text
