/*
 * Produces the tool settings, either by asking four questions and saving the answers as YAML in
 * the home directory, or by reading that file back. Both ways go through the record of bind(), so
 * writing and reading use the same keys. Failures to find the home directory, encode, save, read
 * or decode end the run.
 */
#include "kavrel/configure.h"

#include <sys/stat.h>

#include <iostream>
#include <limits>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/yaml/yaml.h"

namespace kavrel {
namespace {

namespace log = platform::log;

/// The settings record as the YAML layer sees it; the field order is the file's line order.
platform::yaml::Record bind(Kavrel_config& c) {
  platform::yaml::Record r(kKavrelConfigTypeName);
  r.integer("levels", &c.Levels)
      .text("tf_modules_dir", &c.Tf_modules_dir)
      .text("project_config_file", &c.Project_config_file)
      .text("root_profile", &c.Root_profile);
  return r;
}

// Writes to descriptor 1 directly, so a prompt does not sit in a stream buffer while ask() waits
// for input.
void show(std::string_view text) {
  platform::fs::write_all(1, text);
}

/// Reads one answer: up to and including the next line feed, with trailing line feeds removed.
/// At end of input the answer is whatever was read, possibly nothing.
std::string ask(std::istream& in, std::string_view prompt) {
  show(prompt);
  std::string answer;
  std::getline(in, answer);
  while (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

}  // namespace

/// The level answer: an optional sign and decimal digits only, clamped to the 32-bit range;
/// anything else is 0.
std::int64_t parse_level_answer(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // An empty answer or a lone sign has no digits and gives 0.
  if (i == s.size()) return 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::int64_t value = 0;
  bool clamped = false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    // After clamping, the loop goes on only to check the remaining characters: "99999999999x" is
    // still 0, not the maximum.
    if (!clamped) {
      value = value * 10 + (s[i] - '0');
      // One more than the maximum is let through because it is the size of the minimum:
      // "-2147483648" stays exact, while "2147483648" becomes 2147483647 at the end. Stopping here
      // also keeps the 64-bit value from overflowing on long answers.
      if (value > kMax + 1) clamped = true;
    }
  }
  if (negative) return clamped || -value < kMin ? kMin : -value;
  return clamped || value > kMax ? kMax : value;
}

Kavrel_config Kavrel_config::Configure(bool force) const {
  return Configure(force, std::cin);
}

Kavrel_config Kavrel_config::Configure(bool force, std::istream& answers) const {
  const std::string home = platform::env::get("HOME");
  if (home.empty()) {
    log::print_and_stop({"[ERROR] 'HOME' environment variable is not set. Aborting.\n"});
  }
  const std::string path = home + "/.kavrel.yaml";

  Kavrel_config config;
  struct stat st;
  // A forced run skips the file test. Any failure of stat leads to the questions, not only a
  // missing file.
  if (force || ::stat(path.c_str(), &st) != 0) {
    show("Configuring Kavrel for the first time.\n");
    // Answers are taken from the stream in the order of these questions, which differs from the
    // file's line order: the modules directory is asked third but written second.
    config.Levels = parse_level_answer(ask(
        answers,
        "Number of directory levels from root of project to where your terraform templates will "
        "reside: "));
    config.Project_config_file = ask(
        answers, "Name of yaml project config file (including .yaml) in project root directory: ");
    config.Tf_modules_dir =
        ask(answers, "Name of directory your terraform remote modules will be stored in: ");
    config.Root_profile =
        ask(answers, "Name of your root AWS account profile in aws config/credentials: ");

    std::string text, err;
    if (!platform::yaml::encode(bind(config), &text, &err)) {
      log::print_and_stop({"[ERROR] Failed marshalling struct to yaml: ", log::Error{err}});
    }
    if (!platform::fs::write_file(path, text, &err)) {
      log::printf_and_stop(
          "[ERROR] Failed to save kavrel configuration to %s. Aborting with error: %s",
          {path, err});
    }
    // The answers are returned as given, without reading the new file back.
    return config;
  }

  std::string text, err;
  if (!platform::fs::read_file(platform::fs::absolute_path(path), &text, &err)) {
    log::println_and_stop({"[ERROR] File does not exist or not accessible: ", log::Error{err}});
  }
  // The record points into config, so decoding fills the object returned below.
  auto record = bind(config);
  if (!platform::yaml::decode(text, record, &err)) log::print_and_stop({err});
  return config;
}

}  // namespace kavrel
