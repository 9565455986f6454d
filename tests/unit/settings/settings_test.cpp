/*
 * Fixes the values and the error lines that settings come with, whether they are parsed from an
 * answer, read from a YAML file or asked for in a questionnaire. Files are made in a TempDir,
 * answers come from a string stream, and HOME is changed through ScopedEnv, so the tests need
 * neither a terminal nor the user's own settings. Expected texts include their final newline where
 * there is one, as it is part of the result.
 */
#include "settings/settings.h"

#include <sys/stat.h>

#include <sstream>

#include <gtest/gtest.h>

#include "scoped_env.h"
#include "temp_dir.h"

namespace settings {
namespace {

// A sign and leading zeros are accepted, but blanks, a lone sign and other bases are not. Numbers
// out of range are clamped rather than refused: 2147483648 gives 2147483647, and -2147483649 gives
// -2147483648. The long row of zeros ending in 12 shows that the value decides, not the number of
// digits.
TEST(LevelAnswer, DecimalOnlyClampedTo32Bits) {
  struct Case {
    const char* answer;
    // nullopt is a refused answer, which must stay distinct from 0, a valid level.
    std::optional<std::int64_t> level;
  } cases[] = {
      {"3", 3},
      {"+3", 3},
      {"-1", -1},
      {"0", 0},
      {"3 ", std::nullopt},
      {" 3", std::nullopt},
      {"three", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"0x10", std::nullopt},
      {"3\r", std::nullopt},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483648LL},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", -2147483648LL},
      {"-2147483649", -2147483648LL},
      {"000000000000000000000000000000000000012", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(parse_level_answer(c.answer), c.level);
  }
}

// A failure is the whole line the driver writes: the [ERROR] level included, except for the YAML
// decoder's texts, which are written as they come.
TEST(ReadSettings, FailuresAreTheWholeLine) {
  test_support::TempDir dir;
  // The rows cover a missing file, YAML of the wrong shape (a list where a mapping belongs), a
  // number just above the limit of 36, and a quoted "010". The last is refused for its form and
  // repeated as written, although leading zeros are fine in a level answer.
  struct Case {
    const char* content;  // nullptr: no file
    std::string line;
  } cases[] = {
      {nullptr, "[ERROR] File does not exist or not accessible:  open " + dir.file("s.yaml") +
                    ": no such file or directory\n"},
      {"- a\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into " +
                    std::string(kSettingsTypeName)},
      {"mfa_session_hours: 37\n", "[ERROR] mfa_session_hours in " + dir.file("s.yaml") +
                                      " must be a whole number from 0 to 36, found \"37\". "
                                      "Aborting.\n"},
      {"mfa_session_hours: \"010\"\n", "[ERROR] mfa_session_hours in " + dir.file("s.yaml") +
                                           " must be a whole number from 0 to 36, found \"010\". "
                                           "Aborting.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "(no file)");
    ::unlink(dir.file("s.yaml").c_str());
    // The cases share one file name. The removal just before makes the case without content meet a
    // missing file wherever it stands in the table.
    if (c.content) dir.write("s.yaml", c.content);
    const platform::Result<Settings> read = read_settings(dir.file("s.yaml"));
    // Ends the test on an unexpected success, before error() is asked of a result that holds a
    // value.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text, c.line);
  }
}

TEST(ReadSettings, ValuesOfAGoodFile) {
  test_support::TempDir dir;
  // Two keys differ from the members they fill: project_config_file goes to project_file and
  // tf_modules_dir to modules_dir.
  const std::string path = dir.write("s.yaml",
                                     "levels: 2\nproject_config_file: p.yaml\n"
                                     "tf_modules_dir: mods\nroot_profile: root\n"
                                     "mfa_session_hours: 12\n");
  const platform::Result<Settings> read = read_settings(path);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->levels, 2);
  EXPECT_EQ(read->project_file, "p.yaml");
  EXPECT_EQ(read->modules_dir, "mods");
  EXPECT_EQ(read->root_profile, "root");
  EXPECT_EQ(read->mfa_session_hours, 12);
}

TEST(AskSettings, AnswersEndingEarlyLeaveNoFile) {
  test_support::TempDir dir;
  const std::string path = dir.file(".kavrel.yaml");
  // Two of the four answers are given, which is the 2 that the message counts.
  std::istringstream answers("2\nproject.yaml\n");
  const platform::Result<Settings> asked = ask_settings(path, answers, "");
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error().text,
            "[ERROR] The questionnaire needs four answers, but standard input ended after 2, so " +
                path +
                " was not written. Answer the questions interactively, or pipe in the four "
                "answers, one per line. Aborting.");
  // stat must fail: the two answers already taken must not leave a partial file behind.
  struct stat st;
  EXPECT_NE(::stat(path.c_str(), &st), 0);
}

TEST(AskSettings, UnwritableFileIsTheSaveLine) {
  test_support::TempDir dir;
  // The directory "missing" is never created, so all four answers are there and the failure comes
  // from saving.
  const std::string path = dir.file("missing/.kavrel.yaml");
  std::istringstream answers("2\nproject.yaml\nmods\nroot\n");
  const platform::Result<Settings> asked = ask_settings(path, answers, "");
  ASSERT_FALSE(asked);
  // rfind with start 0 can match only at the beginning, which makes this a prefix test. The
  // system's own error text after the prefix is left open.
  EXPECT_EQ(
      asked.error().text.rfind(
          "[ERROR] Failed to save kavrel configuration to " + path + ". Aborting with error: ", 0),
      0u)
      << asked.error().text;
}

TEST(ReadOrAsk, UnsetHomeIsAnErrorLine) {
  test_support::ScopedEnv env;
  env.unset("HOME");
  // No answers are offered, and the error must still be about HOME rather than about input that
  // ended early.
  std::istringstream answers;
  const platform::Result<Settings> settings = read_or_ask(false, answers);
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().text, "[ERROR] 'HOME' environment variable is not set. Aborting.\n");
}

}  // namespace
}  // namespace settings
