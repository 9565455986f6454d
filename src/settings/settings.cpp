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

void show(std::string_view text) {
  platform::fs::write_all(1, text);
}

/// Reads one answer: up to the next line feed, which is dropped; a last line without one counts
/// too. Empty when standard input ended before the answer began.
std::optional<std::string> ask(std::istream& in, std::string_view prompt) {
  show(prompt);
  std::string answer;
  if (!std::getline(in, answer)) return std::nullopt;
  return answer;
}

/// The four answers in the order asked, or a stop when standard input ends before the last one
/// began: a file of empty answers would only make every later run fail.
std::vector<std::string> ask_all(std::istream& in, const std::string& path) {
  static constexpr std::string_view kPrompts[] = {
      "Number of directory levels from root of project to where your terraform templates will "
      "reside: ",
      "Name of yaml project config file (including .yaml) in project root directory: ",
      "Name of directory your terraform remote modules will be stored in: ",
      "Name of your root AWS account profile in aws config/credentials: ",
  };
  std::vector<std::string> answers;
  for (std::string_view prompt : kPrompts) {
    std::optional<std::string> answer = ask(in, prompt);
    if (!answer) {
      show("\n");  // ends the prompt's line, which no answer will end
      log::printf_and_stop(
          "[ERROR] The questionnaire needs four answers, but standard input ended after %d, so "
          "%s was not written. Answer the questions interactively, or pipe in the four answers, "
          "one per line. Aborting.",
          {static_cast<std::int64_t>(answers.size()), path});
    }
    answers.push_back(std::move(*answer));
  }
  return answers;
}

constexpr const char* kSessionHoursKey = "mfa_session_hours";
constexpr int kLongestSession = 36;

/// The mfa_session_hours value as written (empty when absent). It is read as text so that any
/// value a person may write gets the tool's own refusal rather than a YAML type error.
platform::yaml::Record session_hours_record(std::string* text) {
  platform::yaml::Record r(kSettingsTypeName);
  r.text(kSessionHoursKey, text);
  return r;
}

/// The session length of `text`: absent is 0; else a decimal from 0 to 36 without sign or leading
/// zero (YAML 1.1 would read "010" as octal). Ends the run on anything else.
int session_hours_or_stop(const std::string& text, const std::string& path) {
  if (text.empty()) return 0;
  const bool canonical = text.size() <= 2 &&
                         text.find_first_not_of("0123456789") == std::string::npos &&
                         (text.size() == 1 || text[0] != '0');
  const int hours = canonical ? std::stoi(text) : -1;
  if (hours < 0 || hours > kLongestSession) {
    log::printf_and_stop(
        "[ERROR] %s in %s must be a whole number from 0 to 36, found %q. Aborting.\n",
        {kSessionHoursKey, path, text});
  }
  return hours;
}

/// The mfa_session_hours line that the questionnaire keeps from the file it replaces: as it was
/// written, so that a value it would refuse stays visible to the operator. Empty when there is
/// none or the file does not read.
std::string kept_session_hours_line(const std::string& path) {
  std::string text, value, err;
  if (!platform::fs::read_file(path, &text, &err)) return "";
  auto record = session_hours_record(&value);
  if (!platform::yaml::decode(text, record, &err) || value.empty()) return "";
  std::string line;
  if (!platform::yaml::encode(record, &line, &err)) return "";
  // A valid value is written as the integer it is, not as the quoted text the encoder makes.
  const bool plain = value.find_first_not_of("0123456789") == std::string::npos;
  return plain ? std::string(kSessionHoursKey) + ": " + value + "\n" : line;
}

}  // namespace

/// The level answer: an optional sign and decimal digits only, clamped to the 32-bit range;
/// anything else is 0.
std::int64_t parse_level_answer(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::int64_t value = 0;
  bool clamped = false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    if (!clamped) {
      value = value * 10 + (s[i] - '0');
      if (value > kMax + 1) clamped = true;
    }
  }
  if (negative) return clamped || -value < kMin ? kMin : -value;
  return clamped || value > kMax ? kMax : value;
}

Settings read_or_ask(bool reconfigure) {
  return read_or_ask(reconfigure, std::cin);
}

Settings read_or_ask(bool reconfigure, std::istream& answers) {
  const std::string home = platform::env::get("HOME");
  if (home.empty()) {
    log::print_and_stop({"[ERROR] 'HOME' environment variable is not set. Aborting.\n"});
  }
  const std::string path = home + "/.kavrel.yaml";

  Settings config;
  struct stat st;
  if (reconfigure || ::stat(path.c_str(), &st) != 0) {
    const std::string kept_line = reconfigure ? kept_session_hours_line(path) : std::string();
    show("Configuring Kavrel for the first time.\n");
    std::vector<std::string> given = ask_all(answers, path);
    config.levels = parse_level_answer(given[0]);
    config.project_file = std::move(given[1]);
    config.modules_dir = std::move(given[2]);
    config.root_profile = std::move(given[3]);

    std::string text, err;
    if (!platform::yaml::encode(settings_record(config), &text, &err)) {
      log::print_and_stop({"[ERROR] Failed marshalling struct to yaml: ", log::Error{err}});
    }
    text += kept_line;
    if (!platform::fs::write_file(path, text, &err)) {
      log::printf_and_stop(
          "[ERROR] Failed to save kavrel configuration to %s. Aborting with error: %s",
          {path, err});
    }
    std::string hours_text;
    auto hours_record = session_hours_record(&hours_text);
    if (!kept_line.empty() && platform::yaml::decode(kept_line, hours_record, &err)) {
      config.mfa_session_hours = session_hours_or_stop(hours_text, path);
    }
    return config;
  }

  std::string text, err;
  if (!platform::fs::read_file(platform::fs::absolute_path(path), &text, &err)) {
    log::println_and_stop({"[ERROR] File does not exist or not accessible: ", log::Error{err}});
  }
  auto record = settings_record(config);
  if (!platform::yaml::decode(text, record, &err)) log::print_and_stop({log::Error{err}});
  std::string hours_text;
  auto hours_record = session_hours_record(&hours_text);
  if (!platform::yaml::decode(text, hours_record, &err)) log::print_and_stop({log::Error{err}});
  config.mfa_session_hours = session_hours_or_stop(hours_text, path);
  return config;
}

}  // namespace settings
