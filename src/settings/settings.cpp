#include "settings/settings.h"

#include <sys/stat.h>

#include <iostream>
#include <limits>
#include <optional>
#include <vector>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/yaml/decode.h"
#include "platform/yaml/encode.h"
#include "settings/settings_record.h"

namespace settings {
namespace {

namespace log = platform::log;
using platform::fail;
using platform::Result;

void show(std::string_view text) {
  platform::fs::write_all(1, text);
}

/// Reads one answer: up to the next line feed, which is dropped; a last line without one counts
/// too. Empty when standard input ended before the answer began.
std::optional<std::string> read_answer(std::istream& in, std::string_view prompt) {
  show(prompt);
  std::string answer;
  if (!std::getline(in, answer)) return std::nullopt;
  return answer;
}

/// Why an answer is asked again, or nothing when it is taken.
using AnswerCheck = const char* (*)(const std::string& answer);

const char* whole_number(const std::string& answer) {
  return parse_level_answer(answer) ? nullptr
                                    : "Please answer with a whole number, such as 2 for "
                                      "PROJECT/PROJECT-dev/ENVIRONMENT.\n";
}

const char* not_empty(const std::string& answer) {
  return answer.empty() ? "Please give an answer: it cannot be empty.\n" : nullptr;
}

/// The four answers in the order asked, each asked until it is taken, or the line that stops the
/// run when standard input ends before the last one began: a file of empty answers would only
/// make every later run fail.
Result<std::vector<std::string>> ask_all(std::istream& in, const std::string& path) {
  static constexpr struct {
    std::string_view prompt;
    AnswerCheck check;
  } kQuestions[] = {
      {"Number of directory levels from root of project to where your terraform templates will "
       "reside: ",
       whole_number},
      {"Name of yaml project config file (including .yaml) in project root directory: ", not_empty},
      {"Name of directory your terraform remote modules will be stored in: ", not_empty},
      {"Name of your root AWS account profile in aws config/credentials: ", not_empty},
  };
  std::vector<std::string> answers;
  for (const auto& question : kQuestions) {
    for (;;) {
      std::optional<std::string> answer = read_answer(in, question.prompt);
      if (!answer) {
        show("\n");  // ends the prompt's line, which no answer will end
        return fail(log::format(
            "[ERROR] The questionnaire needs four answers, but standard input ended after %d, so "
            "%s was not written. Answer the questions interactively, or pipe in the four "
            "answers, one per line. Aborting.",
            {static_cast<std::int64_t>(answers.size()), path}));
      }
      if (const char* why = question.check(*answer)) {
        show(why);
        continue;
      }
      answers.push_back(std::move(*answer));
      break;
    }
  }
  return answers;
}

constexpr int kLongestSession = 36;

/// The session length of `text`: absent is 0; else a decimal from 0 to 36 without sign or leading
/// zero (YAML 1.1 would read "010" as octal). The line that stops the run on anything else.
Result<int> session_hours(const std::string& text, const std::string& path) {
  if (text.empty()) return 0;
  const bool canonical = text.size() <= 2 &&
                         text.find_first_not_of("0123456789") == std::string::npos &&
                         (text.size() == 1 || text[0] != '0');
  const int hours = canonical ? std::stoi(text) : -1;
  if (hours < 0 || hours > kLongestSession) {
    return fail(
        log::format("[ERROR] %s in %s must be a whole number from 0 to 36, found %q. "
                    "Aborting.\n",
                    {kSessionHoursKey, path, text}));
  }
  return hours;
}

/// The settings of `file` with its mfa_session_hours text checked and taken in.
Result<Settings> with_session_hours(SettingsFile file, const std::string& path) {
  return session_hours(file.session_hours, path).transform([&](int hours) {
    file.settings.mfa_session_hours = hours;
    return std::move(file.settings);
  });
}

/// The mfa_session_hours text of the file that `-c` replaces, kept by the questionnaire; empty
/// when there is none or the file does not read.
std::string kept_session_hours(const std::string& path) {
  const platform::Result<std::string> text = platform::fs::read_file(path);
  if (!text) return "";
  SettingsFile old;
  auto record = settings_record(old);
  if (!platform::yaml::decode(*text, record)) return "";
  return old.session_hours;
}

}  // namespace

std::optional<std::int64_t> parse_level_answer(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::int64_t value = 0;
  bool clamped = false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    if (!clamped) {
      value = value * 10 + (s[i] - '0');
      if (value > kMax + 1) clamped = true;
    }
  }
  if (negative) return clamped || -value < kMin ? kMin : -value;
  return clamped || value > kMax ? kMax : value;
}

Result<Settings> read_settings(const std::string& path) {
  const Result<std::string> text = platform::fs::read_file(platform::fs::absolute_path(path));
  if (!text) {
    return fail(log::sprintln(
        {"[ERROR] File does not exist or not accessible: ", log::Error{text.error().text}}));
  }
  SettingsFile file;
  auto record = settings_record(file);
  if (Result<> decoded = platform::yaml::decode(*text, record); !decoded) {
    // The decoder's text is the whole line, without a level.
    return fail(log::sprint({log::Error{decoded.error().text}}));
  }
  return with_session_hours(std::move(file), path);
}

Result<Settings> ask_settings(const std::string& path, std::istream& answers,
                              std::string kept_session_hours) {
  show("Configuring Kavrel for the first time.\n");
  Result<std::vector<std::string>> asked = ask_all(answers, path);
  if (!asked) return tl::unexpected(asked.error());
  std::vector<std::string>& given = *asked;
  SettingsFile file;
  file.settings.levels = parse_level_answer(given[0]).value_or(0);
  file.settings.project_file = std::move(given[1]);
  file.settings.modules_dir = std::move(given[2]);
  file.settings.root_profile = std::move(given[3]);
  file.session_hours = std::move(kept_session_hours);

  std::int64_t hours_number = 0;
  const Result<std::string> text = platform::yaml::encode(written_record(file, &hours_number));
  if (!text) {
    return fail(log::sprint(
        {"[ERROR] Failed marshalling struct to yaml: ", log::Error{text.error().text}}));
  }
  if (Result<> written = platform::fs::write_file(path, *text); !written) {
    return fail(
        log::format("[ERROR] Failed to save kavrel configuration to %s. Aborting with error: %s",
                    {path, written.error().text}));
  }
  // Checked after the file is written, as a read of that file would check it.
  return with_session_hours(std::move(file), path);
}

Result<Settings> read_or_ask(bool reconfigure) {
  return read_or_ask(reconfigure, std::cin);
}

Result<Settings> read_or_ask(bool reconfigure, std::istream& answers) {
  const std::string home = platform::env::get("HOME");
  if (home.empty()) return fail("[ERROR] 'HOME' environment variable is not set. Aborting.\n");
  const std::string path = home + "/.kavrel.yaml";
  struct stat st;
  if (reconfigure) return ask_settings(path, answers, kept_session_hours(path));
  if (::stat(path.c_str(), &st) != 0) return ask_settings(path, answers, "");
  return read_settings(path);
}

}  // namespace settings
