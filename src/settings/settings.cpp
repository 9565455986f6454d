#include "settings/settings.h"

#include <sys/stat.h>

#include <iostream>
#include <limits>
#include <optional>
#include <vector>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/yaml/yaml.h"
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
    if (!platform::fs::write_file(path, text, &err)) {
      log::printf_and_stop(
          "[ERROR] Failed to save kavrel configuration to %s. Aborting with error: %s",
          {path, err});
    }
    return config;
  }

  std::string text, err;
  if (!platform::fs::read_file(platform::fs::absolute_path(path), &text, &err)) {
    log::println_and_stop({"[ERROR] File does not exist or not accessible: ", log::Error{err}});
  }
  auto record = settings_record(config);
  if (!platform::yaml::decode(text, record, &err)) log::print_and_stop({log::Error{err}});
  return config;
}

}  // namespace settings
