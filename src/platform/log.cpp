#include "platform/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <type_traits>

#include "platform/fs.h"
#include "platform/text.h"

namespace platform::log {
namespace {

std::atomic<int> output_fd{2};

std::mutex clock_mutex;
std::function<std::tm()> clock_override;

std::tm local_now() {
  {
    std::lock_guard<std::mutex> lock(clock_mutex);
    // The replacement clock runs with the mutex held, so it must not log or set the clock itself:
    // the mutex is not recursive.
    if (clock_override) return clock_override();
  }
  // localtime_r alone need not look at TZ again; tzset() makes the current TZ apply.
  tzset();
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

std::string prefix(const std::tm& tm) {
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 print as 2000/01.
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

/// The operand's type name as shown in a misused placeholder, e.g. "%!d(string=abc)".
const char* type_name(const Operand& op) {
  return std::visit(
      [](const auto& v) -> const char* {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) return "string";
        if constexpr (std::is_same_v<T, std::int64_t>) return "int";
        if constexpr (std::is_same_v<T, bool>) return "bool";
        return "error";
      },
      op.value());
}

// Uses shown(), so a misused operand has its control characters escaped like a correctly used one.
std::string bad_verb(char verb, const Operand& op) {
  return std::string("%!") + verb + "(" + type_name(op) + "=" + op.shown() + ")";
}

/// One placeholder filled with one operand.
std::string fill(char verb, const Operand& op) {
  const auto& v = op.value();
  // A verb that does not suit the operand's type breaks out of the switch and is spelled out in
  // the message instead of failing.
  switch (verb) {
    case 'v':
      return op.shown();
    case 's':
      if (std::holds_alternative<std::string>(v) || std::holds_alternative<Error>(v)) {
        return op.shown();
      }
      break;
    case 'q':
      if (std::holds_alternative<std::string>(v) || std::holds_alternative<Error>(v)) {
        // Quoting starts from plain(), so it works on the original text and not on one with
        // escapes already put in.
        return text::quote(op.plain());
      }
      break;
    case 'd':
      if (std::holds_alternative<std::int64_t>(v)) return op.plain();
      break;
    case 't':
      if (std::holds_alternative<bool>(v)) return op.plain();
      break;
    default:
      break;
  }
  return bad_verb(verb, op);
}

const char* level(Kind kind) {
  switch (kind) {
    case Kind::info:
      return "[INFO] ";
    case Kind::warn:
      return "[WARN] ";
    case Kind::error:
      return "[ERROR] ";
    case Kind::plain:
      break;
  }
  return "";
}

}  // namespace

std::string Operand::plain() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) return v;
        if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(v);
        if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
        if constexpr (std::is_same_v<T, Error>) return v.text;
      },
      value_);
}

// Errors are handled first because they keep their line feeds. Numbers and booleans pass through
// the last call unchanged, having no control characters.
std::string Operand::shown() const {
  if (const auto* error = std::get_if<Error>(&value_)) {
    return text::escape_controls(error->text, "\n\t");
  }
  if (own_text_) return plain();
  return text::escape_controls(plain(), "\t");
}

// Operands are used from left to right, and a wrong count shows up in the text: "%d of %d" with
// only 3 gives "3 of %!d(MISSING)", and "ok" with a spare 7 gives "ok%!(EXTRA int=7)".
std::string format(std::string_view fmt, const Operands& args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 == fmt.size()) {
      out += "%!(NOVERB)";
      // Leaves only the loop, so unused operands are still listed below.
      break;
    }
    // The verb is the single byte after the percent sign, without widths or flags: "%5d" with 3
    // gives "%!5(int=3)d".
    char verb = fmt[++i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next == args.end()) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    out += fill(verb, *next++);
  }
  if (next != args.end()) {
    out += "%!(EXTRA ";
    for (auto it = next; it != args.end(); ++it) {
      if (it != next) out += ", ";
      out += std::string(type_name(*it)) + "=" + it->shown();
    }
    out += ")";
  }
  return out;
}

std::string sprint(const Operands& args) {
  std::string out;
  const Operand* previous = nullptr;
  for (const Operand& op : args) {
    // The operands 1, 2, "a", 3 give "1 2a3": only the first two neighbours are both non-texts.
    if (previous && !previous->is_text() && !op.is_text()) out += ' ';
    out += op.shown();
    previous = &op;
  }
  return out;
}

std::string sprintln(const Operands& args) {
  std::string out;
  bool first = true;
  for (const Operand& op : args) {
    if (!first) out += ' ';
    out += op.shown();
    first = false;
  }
  out += '\n';
  return out;
}

void write(Kind kind, std::string_view message) {
  std::string out = prefix(local_now());
  out += level(kind);
  out += message;
  if (message.empty() || message.back() != '\n') out += '\n';
  // A log line that cannot be written has nowhere else to go.
  (void)fs::write_all(output_fd.load(), out);
}

void info(std::string_view message) {
  write(Kind::info, message);
}
void info(std::string_view fmt, const Operands& args) {
  write(Kind::info, format(fmt, args));
}
void warn(std::string_view message) {
  write(Kind::warn, message);
}
void warn(std::string_view fmt, const Operands& args) {
  write(Kind::warn, format(fmt, args));
}
void error(std::string_view message) {
  write(Kind::error, message);
}
void error(std::string_view fmt, const Operands& args) {
  write(Kind::error, format(fmt, args));
}
void plain(std::string_view message) {
  write(Kind::plain, message);
}
void plain(std::string_view fmt, const Operands& args) {
  write(Kind::plain, format(fmt, args));
}

void fatal(std::string_view message) {
  error(message);
  end_run();
}
void fatal(std::string_view fmt, const Operands& args) {
  error(fmt, args);
  end_run();
}
void end_run() {
  throw Exit{1};
}

void set_output_fd_for_tests(int fd) {
  output_fd.store(fd);
}

// An empty function brings the real clock back, since local_now() tests whether one is set.
void set_clock_for_tests(std::function<std::tm()> clock) {
  std::lock_guard<std::mutex> lock(clock_mutex);
  clock_override = std::move(clock);
}

}  // namespace platform::log
