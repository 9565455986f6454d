/*
 * Turns command-line arguments into calls on registered flags and formats the list of those flags
 * for the user. Registration stores a flag with either a bool pointer or a setter, and parse()
 * uses that pointer to tell the two kinds apart. Values are applied as they are met, so those set
 * before a failure stay set.
 */
#include "platform/flags.h"

#include <algorithm>
#include <optional>

#include "platform/text.h"

namespace platform::flags {
namespace {

/// The twelve accepted spellings of an on/off value; nullopt for anything else.
std::optional<bool> parse_bool(const std::string& s) {
  static constexpr const char* kOn[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr const char* kOff[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* word : kOn) {
    if (s == word) return true;
  }
  for (const char* word : kOff) {
    if (s == word) return false;
  }
  return std::nullopt;
}

FlagSet::Result failure(std::string message) {
  return {FlagSet::Outcome::error, std::move(message), {}};
}

}  // namespace

FlagSet::FlagSet(std::string program) : program_(std::move(program)) {}

void FlagSet::add_bool(std::string name, bool* target, std::string usage) {
  *target = false;
  flags_.push_back(Flag{std::move(name), "", std::move(usage), target, nullptr});
}

void FlagSet::add_value(std::string name, std::string value_name,
                        std::function<void(const std::string&)> set, std::string usage) {
  flags_.push_back(
      Flag{std::move(name), std::move(value_name), std::move(usage), nullptr, std::move(set)});
}

FlagSet::Result FlagSet::parse(const std::vector<std::string>& args) {
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // A lone "-" is shorter than two bytes, so it counts as an ordinary argument: parsing stops
    // and it stays in the rest.
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {  // "--" ends the flags and is consumed
        ++i;
        break;
      }
      dashes = 2;
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return failure("bad flag syntax: " + arg);
    }
    ++i;

    std::optional<std::string> written;
    // Only the first "=" splits, so "-o=a=b" gives name "o" and value "a=b". "-o=" gives an empty
    // value, which still counts as written.
    if (std::size_t eq = name.find('=', 1); eq != std::string::npos) {
      written = name.substr(eq + 1);
      name.resize(eq);
    }

    auto flag =
        std::find_if(flags_.begin(), flags_.end(), [&](const Flag& f) { return f.name == name; });
    // The help names are tried only after the lookup fails, so a registered "h" or "help" takes
    // precedence.
    if (flag == flags_.end()) {
      if (name == "h" || name == "help") return {Outcome::help, "", {}};
      return failure("flag provided but not defined: -" + name);
    }

    if (flag->bool_target != nullptr) {
      // An on/off flag never takes the next argument: "-v false" turns v on and ends parsing at
      // "false".
      if (!written) {
        *flag->bool_target = true;
        continue;
      }
      std::optional<bool> value = parse_bool(*written);
      if (!value) {
        return failure("invalid boolean value " + text::quote(*written) + " for -" + name +
                       ": parse error");
      }
      *flag->bool_target = *value;
      continue;
    }

    if (!written) {
      // The index already points past the flag. The next argument is taken even if it begins with
      // a dash.
      if (i == args.size()) return failure("flag needs an argument: -" + name);
      written = args[i++];
    }
    flag->set(*written);
  }
  return {Outcome::parsed, "", {args.begin() + static_cast<std::ptrdiff_t>(i), args.end()}};
}

std::string FlagSet::usage() const {
  return "Usage of " + program_ + ":\n" + flag_list();
}

std::string FlagSet::flag_list() const {
  std::vector<const Flag*> sorted;
  sorted.reserve(flags_.size());
  for (const Flag& f : flags_) sorted.push_back(&f);
  // Sorting pointers leaves the registration order in flags_ alone, which parse() relies on to
  // find the first of two equal names.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Flag* a, const Flag* b) { return a->name < b->name; });

  std::string out;
  for (const Flag* f : sorted) {
    std::string entry = "  -" + f->name;
    if (!f->value_name.empty()) entry += " " + f->value_name;
    // With its two spaces and dash, a one-byte name without a value name makes four bytes, so its
    // usage follows on the same line. Anything longer puts it on the next.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    for (char c : f->usage) {
      if (c == '\n') {
        entry += "\n    \t";
      } else {
        entry += c;
      }
    }
    entry += '\n';
    out += entry;
  }
  return out;
}

}  // namespace platform::flags
