/*
 * Checks the log from composing a message to the bytes that reach its descriptor. Tests that write
 * swap the log's output, and mostly its clock, through process-wide setters, so each must put them
 * back before its pipe is gone. In the fixture a thread drains the pipe while the test writes, and
 * finish closes the write end and joins that thread before the text is compared. The format, print
 * and operand tests compare returned strings and need no pipe.
 */
#include "platform/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/unique_fd.h"
#include "scoped_env.h"

namespace platform::log {
namespace {

// Takes calendar numbers and converts them to what std::tm stores: years since 1900 and months
// from 0, so 2024 and 3 become 124 and 2. The weekday, day of the year and daylight saving fields
// stay zero.
std::tm fixed_time(int year, int month, int day, int hour, int min, int sec) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  return tm;
}

/// Sends the log into a pipe for one test and gives back what arrived; the clock reads
/// 2024/03/07 09:05:01 unless a test sets another.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end_.reset(fds[0]);
    write_end_.reset(fds[1]);
    // Reading must go on during the test: a pipe holds a limited amount, and a writer that fills
    // it would block for good with nobody reading.
    reader_ = std::thread([this] {
      char buf[4096];
      ssize_t n;
      // Ends when read gives 0, which happens once the write end is closed, or on an error.
      while ((n = ::read(read_end_.get(), buf, sizeof buf)) > 0) {
        output_.append(buf, n);
        ++reads_;
      }
    });
    // The fixture still owns this descriptor; the log is only told its number.
    set_output_fd_for_tests(write_end_.get());
    set_clock_for_tests([] { return fixed_time(2024, 3, 7, 9, 5, 1); });
  }

  // Calls finish even if the test already did or stopped early, because destroying a thread that
  // is still joinable ends the program. The log then goes back to standard error, so that no later
  // line is sent to a closed or reused descriptor number.
  void TearDown() override {
    finish();
    set_output_fd_for_tests(2);
    set_clock_for_tests(nullptr);
  }

  /// Everything written so far; the log must not be used afterwards in the test.
  const std::string& finish() {
    // Makes a second call harmless: the thread is joined once, by the call that closes the write
    // end. It also skips the join when SetUp failed before there was a pipe or a thread.
    if (write_end_.valid()) {
      write_end_.reset();
      reader_.join();
    }
    return output_;
  }

  UniqueFd read_end_, write_end_;
  std::thread reader_;
  // Filled by the reader thread without a lock, so it may be read only after the join in finish.
  std::string output_;
  int reads_ = 0;
};

constexpr const char* kPrefix = "2024/03/07 09:05:01 ";

// An empty message and a lone line feed give the same output. Line ends already in the message are
// all kept, and a line feed inside it starts no new prefix.
TEST_F(LogTest, LineAddsPrefixAndALineEndOnlyWhenMissing) {
  plain("[INFO] one");
  plain("[INFO] two\n");
  plain("");
  plain("\n");
  plain("[ERROR] first\n\tsecond");
  plain("ends twice\n\n");
  EXPECT_EQ(finish(), std::string(kPrefix) + "[INFO] one\n" + kPrefix + "[INFO] two\n" + kPrefix +
                          "\n" + kPrefix + "\n" + kPrefix + "[ERROR] first\n\tsecond\n" + kPrefix +
                          "ends twice\n\n");
}

TEST_F(LogTest, PrefixPadsEveryFieldButTheYear) {
  struct Case {
    std::tm tm;
    const char* prefix;
  };
  const Case cases[] = {
      {fixed_time(2024, 3, 7, 9, 5, 1), "2024/03/07 09:05:01 "},
      {fixed_time(1999, 12, 31, 23, 59, 59), "1999/12/31 23:59:59 "},
      {fixed_time(2030, 1, 1, 0, 0, 0), "2030/01/01 00:00:00 "},
  };
  std::string expected;
  for (const Case& c : cases) {
    // The time is captured by value because the clock stays installed until TearDown, after the
    // table is gone.
    set_clock_for_tests([tm = c.tm] { return tm; });
    plain("m");
    expected += std::string(c.prefix) + "m\n";
  }
  EXPECT_EQ(finish(), expected);
}

TEST_F(LogTest, EachKindWritesItsLevelBeforeTheComposedMessage) {
  info("%s has %d targets: %t", {"plan", 2, true});
  error(sprint({"Failed marshalling struct to yaml: ", Error{"bad"}}));
  // The two spaces expected here come from the text's own trailing space and the one sprintln puts
  // between operands. The line end from sprintln is not doubled.
  error(sprintln({"File does not exist or not accessible: ", Error{"open /x: no such file"}}));
  warn("%d more bytes", {3});
  plain("Unable to assume role: %v", {Error{"denied"}});
  // A composed message is written as it is, never read as a format.
  info("100% of %s");
  warn(format("%s", {std::string("a\nb")}));
  EXPECT_EQ(finish(), std::string(kPrefix) + "[INFO] plan has 2 targets: true\n" + kPrefix +
                          "[ERROR] Failed marshalling struct to yaml: bad\n" + kPrefix +
                          "[ERROR] File does not exist or not accessible:  open /x: no such "
                          "file\n" +
                          kPrefix + "[WARN] 3 more bytes\n" + kPrefix +
                          "Unable to assume role: denied\n" + kPrefix + "[INFO] 100% of %s\n" +
                          kPrefix + "[WARN] a\\nb\n");
}

// One prefix and one line end are expected around the message, so a write that continues after a
// partial one must neither start over nor add anything.
TEST_F(LogTest, LongLineGoesOutWhole) {
  const std::string message(300000, 'm');  // more than a pipe holds: partial writes
  plain(message);
  EXPECT_EQ(finish(), kPrefix + message + "\n");
}

// fatal writes its line and throws by itself. end_run writes nothing, so in the last two cases the
// expected line comes from the call before it.
TEST_F(LogTest, StopsWriteTheLineThenThrowExitOne) {
  struct Case {
    std::function<void()> stop;
    std::string line;
  };
  const Case cases[] = {
      {[] { fatal("%v", {Error{"e1"}}); }, "[ERROR] e1\n"},
      {[] {
         fatal(sprintln({"e2:", Error{"x"}}));
       },
       "[ERROR] e2: x\n"},
      {[] {
         info("Aborting.");
         end_run();
       },
       "[INFO] Aborting.\n"},
      {[] {
         write(Kind::plain, sprint({Error{"yaml: line 1"}}));
         end_run();
       },
       "yaml: line 1\n"},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      c.stop();
      // Reached only if the stop returned normally; an exception of another type would leave the
      // loop and fail the test.
      ADD_FAILURE() << "did not stop";
    } catch (const Exit& e) {
      EXPECT_EQ(e.status, 1);
    }
    expected += kPrefix + c.line;
  }
  EXPECT_EQ(finish(), expected);
}

/// Compositions kept as data: the format and operands, and the text they make.
struct FormatCase {
  std::string fmt;
  Operands args;
  std::string expected;
};

struct PrintCase {
  Operands args;
  std::string expected;
};

TEST(FormatTest, FillsPlaceholdersInOrder) {
  // A mismatched or unknown verb still uses up its operand: %d with x gives one marker and no
  // EXTRA after it. Operands left at the end are listed together in a single EXTRA.
  const FormatCase cases[] = {
      {"no placeholders", {}, "no placeholders"},
      {"%s|%d|%t|%v", {"txt", -42, false, Error{"err"}}, "txt|-42|false|err"},
      {"%d", {std::int64_t{9223372036854775807}}, "9223372036854775807"},
      {"%v %v %v", {"t", 7, true}, "t 7 true"},
      {"%s", {Error{"as text"}}, "as text"},
      {"%q", {"a\"b\n\xff"}, R"("a\"b\n\xff")"},
      {"%q", {Error{"e"}}, R"("e")"},
      {"100%% %s", {"sure"}, "100% sure"},
      {"%s%s", {"a", "b"}, "ab"},
      // misuse is shown in the text, never a crash
      {"%d and %s", {1}, "1 and %!s(MISSING)"},
      {"%d", {"x"}, "%!d(string=x)"},
      {"%t", {1}, "%!t(int=1)"},
      {"%s", {true}, "%!s(bool=true)"},
      {"%z", {"x"}, "%!z(string=x)"},
      {"%z", {}, "%!z(MISSING)"},
      {"end %", {}, "end %!(NOVERB)"},
      {"%s", {"a", 2, Error{"e"}}, "a%!(EXTRA int=2, error=e)"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format(c.fmt, c.args), c.expected);
  }
}

TEST(FormatTest, PrintSpacesOnlyBetweenTwoNonTexts) {
  // An Error counts as a non-text although it prints as words. In 1, 2, x, 3, true the spaces fall
  // between 1 and 2 and between 3 and true, as the other pairs include the text x.
  const PrintCase cases[] = {
      {{}, ""},
      {{"a", "b"}, "ab"},
      {{"a: ", Error{"e"}}, "a: e"},
      {{Error{"e1"}, Error{"e2"}}, "e1 e2"},
      {{1, 2, "x", 3, true}, "1 2x3 true"},
      {{Error{"e"}, 5}, "e 5"},
      {{"", ""}, ""},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(sprint(c.args), c.expected);
  }
}

TEST(FormatTest, PrintlnSpacesBetweenAllAndEndsTheLine) {
  const PrintCase cases[] = {
      {{}, "\n"},
      {{"a", "b"}, "a b\n"},
      {{"a: ", Error{"e"}}, "a:  e\n"},
      {{1, true, "x"}, "1 true x\n"},
      {{"ends\n"}, "ends\n\n"},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(sprintln(c.args), c.expected);
  }
}

/// Texts from outside (std::string) show their control characters escaped; the tool's own
/// literals, and the line layout of error texts, stay as they are.
TEST(FormatTest, OutsideTextsShowControlCharactersEscaped) {
  using namespace std::string_literals;
  // The s suffix makes a std::string, and that type is what turns escaping on. A tab is kept even
  // there, an Error also keeps its line feeds, and %q escapes once, not twice.
  const FormatCase cases[] = {
      {"%s", {"a\nb"s}, "a\\nb"},
      {"%v|%s", {"\r\x1b[2J\x7f"s, "\x01\a\t"s}, "\\r\\x1b[2J\\x7f|\\x01\\a\t"},
      {"%s", {"no controls, \\n stays"s}, "no controls, \\n stays"},
      {"%q", {"a\nb"s}, R"("a\nb")"},
      {"%s", {Error{"first\n\tsecond\x1b\r"}}, "first\n\tsecond\\x1b\\r"},
      {"%d", {"x\n"s}, "%!d(string=x\\n)"},
      {"lit %s\n", {"own\n"}, "lit own\n\n"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format(c.fmt, c.args), c.expected);
  }
  const PrintCase prints[] = {
      {{"[INFO] Aborting.\n"}, "[INFO] Aborting.\n"},
      {{"name: "s + "x\ny"}, "name: x\\ny"},
      {{std::string_view("v\x1b")}, "v\\x1b"},
      {{Error{"yaml: unmarshal errors:\n  line 1"}}, "yaml: unmarshal errors:\n  line 1"},
  };
  for (const PrintCase& c : prints) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(sprint(c.args), c.expected);
  }
  // The operand's line feed is escaped, while the one sprintln adds at the end stays real.
  EXPECT_EQ(sprintln({"a\n"s, "b"}), "a\\n b\n");
}

TEST(OperandTest, PlainForms) {
  EXPECT_EQ(Operand("text").plain(), "text");
  EXPECT_EQ(Operand(std::string_view("view")).plain(), "view");
  EXPECT_EQ(Operand(-3).plain(), "-3");
  EXPECT_EQ(Operand(true).plain(), "true");
  EXPECT_EQ(Operand(false).plain(), "false");
  EXPECT_EQ(Operand(Error{"boom"}).plain(), "boom");
  EXPECT_TRUE(Operand("t").is_text());
  // sprint's spacing depends on this answer, not on how the operand prints.
  EXPECT_FALSE(Operand(Error{"t"}).is_text());
  EXPECT_FALSE(Operand(1).is_text());
}

/// The real clock in the time zone TZ names: the prefix matches localtime at one of the two
/// seconds around the call.
TEST(LogClockTest, RealClockFollowsTz) {
  {
    // Lives in an inner block so that TZ is put back before the last tzset reads it.
    test_support::ScopedEnv env;
    // POSIX zone strings count hours west of UTC: at 12:00 UTC the second zone shows 17:30 and the
    // third 01:00.
    for (const char* tz : {"UTC0", "XYZ-5:30", "ABC+11"}) {
      SCOPED_TRACE(tz);
      env.set("TZ", tz);
      int fds[2];
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
      UniqueFd read_end(fds[0]), write_end(fds[1]);
      set_output_fd_for_tests(write_end.get());
      std::time_t before = std::time(nullptr);
      plain("now");
      std::time_t after = std::time(nullptr);
      set_output_fd_for_tests(2);
      // With the write end closed, the read below returns 0 if nothing was written, where it would
      // otherwise wait forever. No reader thread is needed, as the 24-byte line fits in the pipe.
      write_end.reset();
      char buf[128];
      ssize_t n = ::read(read_end.get(), buf, sizeof buf);
      ASSERT_GT(n, 0);
      std::string got(buf, n);

      // Calls tzset first because localtime_r is not required to notice a changed TZ.
      auto expected = [](std::time_t t) {
        std::tm tm{};
        ::tzset();
        localtime_r(&t, &tm);
        char out[64];
        std::strftime(out, sizeof out, "%Y/%m/%d %H:%M:%S now\n", &tm);
        return std::string(out);
      };
      // The second may turn over between the two clock readings, so either one is accepted.
      EXPECT_TRUE(got == expected(before) || got == expected(after)) << got;
    }
  }
  ::tzset();  // the restored TZ
}

}  // namespace
}  // namespace platform::log
