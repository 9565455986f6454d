#pragma once
// The tool's log: one line per message on standard error, prefixed with the local time as
// "YYYY/MM/DD HH:MM:SS ", with a line end added only when the message lacks one.
//
// A line says what it is: info, warn and error open the message with their level ("[INFO] ",
// "[WARN] ", "[ERROR] "); plain lines carry none (the command runner's failure lines, texts that
// come whole from elsewhere). Each takes a format with its operands, or a message already
// composed in one of the three ways: formatted (format), print-style (sprint) or println-style
// (sprintln). fatal writes an error line and ends the run with exit status 1; end_run ends it
// after a line of another kind. The run ends by throwing Exit, which main catches, so destructors
// run and tests can observe the stop.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::log {

/// An error value as an operand. Unlike a text operand it takes part in print-style spacing.
struct Error {
  std::string text;
};

/// Thrown to end the run; main returns `status`.
struct Exit {
  int status;
};

/// One operand of a composition. Text is a std::string; integers, booleans and errors are not
/// texts.
///
/// A log line never carries a control character that came from outside, so that a name read from a
/// file or the environment cannot start a forged line or send terminal escapes: texts given as
/// std::string or std::string_view have their control characters but the tab written as escapes
/// (\n, \r, \x1b), and error texts all but the line feeds and tabs that lay out their further
/// lines. A string literal (const char*) is the tool's own text and is written as it is, line end
/// included.
class Operand {
 public:
  Operand(std::string_view s) : value_(std::string(s)) {}
  Operand(const std::string& s) : value_(s) {}
  Operand(const char* s) : value_(std::string(s)), own_text_(true) {}
  Operand(std::int64_t v) : value_(v) {}
  Operand(int v) : value_(static_cast<std::int64_t>(v)) {}
  Operand(bool v) : value_(v) {}
  Operand(Error e) : value_(std::move(e)) {}

  bool is_text() const { return std::holds_alternative<std::string>(value_); }
  /// The operand's plain text form (%v): the text, the decimal, true/false, the error's text.
  std::string plain() const;
  /// The form a log line shows for %s, %v and the print styles: plain() with control characters
  /// escaped as described above.
  std::string shown() const;
  const std::variant<std::string, std::int64_t, bool, Error>& value() const { return value_; }

 private:
  std::variant<std::string, std::int64_t, bool, Error> value_;
  bool own_text_ = false;  ///< a string literal of the tool's code
};

/// The operands of one composition. A vector rather than an initializer list, so that a braced
/// list works at the call site and compositions can also be kept in tables (tests, message sets).
using Operands = std::vector<Operand>;

/// Formatted: %s text, %d decimal, %t true/false, %v plain form, %q quoted text, %% a percent sign.
std::string format(std::string_view fmt, const Operands& args);
/// Print-style: operands joined, a blank only between two neighbours neither of which is a text.
std::string sprint(const Operands& args);
/// Println-style: a blank between every two operands, then "\n".
std::string sprintln(const Operands& args);

/// What a line is: its level, written before the message; a plain line has none.
enum class Kind { info, warn, error, plain };

/// Writes one log line (time, the kind's level, `message`, a line end if missing) in a single
/// write to standard error. `message` is written as it is: outside text in it has been escaped by
/// the composition that made it.
void write(Kind kind, std::string_view message);

/// One line of each kind: a composed message, or formatted (`fmt` filled with `args`).
void info(std::string_view message);
void info(std::string_view fmt, const Operands& args);
void warn(std::string_view message);
void warn(std::string_view fmt, const Operands& args);
void error(std::string_view message);
void error(std::string_view fmt, const Operands& args);
void plain(std::string_view message);
void plain(std::string_view fmt, const Operands& args);

/// An error line, then the end of the run (exit status 1).
[[noreturn]] void fatal(std::string_view message);
[[noreturn]] void fatal(std::string_view fmt, const Operands& args);
/// Ends the run with exit status 1 after its last line has been written.
[[noreturn]] void end_run();

/// Test seams: where lines go (default: file descriptor 2) and what the clock says (default:
/// localtime).
void set_output_fd_for_tests(int fd);
void set_clock_for_tests(std::function<std::tm()> clock);

}  // namespace platform::log
