/*
 * Turns JSON text into a tree of Values by recursive descent in one pass over the input. Each
 * reading method starts at the shared offset, moves it past what it accepted and returns false on
 * a fault, which its callers pass straight up until the document-level method builds the error
 * from the stored problem and offset. An optional filter decides, by member path, which parts are
 * stored; the rest runs through the same checks with a null target. The lookup helpers at the end
 * read the finished tree.
 */
#include "platform/json.h"

#include "platform/text.h"

namespace platform::json {
namespace {

// Serves one parse: the offset and the path are not reset. It borrows the input and the filter,
// which must outlive it, while the Values it returns own copies of their text.
class Parser {
 public:
  Parser(std::string_view input, const KeepMember* keep) : in_(input), keep_(keep) {}

  Result<Value> document() {
    Value out;
    skip_blanks();
    if (!value(&out, 0)) return failure();
    skip_blanks();
    if (pos_ != in_.size()) {
      problem_ = "unexpected data after the value";
      return failure();
    }
    return out;
  }

 private:
  // The offset is wherever reading stopped, so a method that fails must leave pos_ at the place to
  // be named.
  tl::unexpected<Error> failure() const {
    return platform::fail(problem_ + " at offset " + std::to_string(pos_));
  }

  // Returns false so that a caller can record the problem and fail in one statement.
  bool stop(const char* problem) {
    problem_ = problem;
    return false;
  }

  void skip_blanks() {
    while (pos_ < in_.size() &&
           (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    if (in_.substr(pos_, word.size()) != word) return stop("invalid literal");
    pos_ += word.size();
    return true;
  }

  /// Reads one value into *out; with out null, checks it and keeps nothing.
  bool value(Value* out, int depth) {
    if (pos_ >= in_.size()) return stop("unexpected end of input");
    // Scalars are parsed into this throwaway when nothing is kept, so their readers need no null
    // check; objects and arrays get the null itself and pass it down.
    Value dropped;
    Value* into = out != nullptr ? out : &dropped;
    switch (in_[pos_]) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"':
        into->kind = Value::Kind::string;
        return string(&into->text);
      case 't':
        into->kind = Value::Kind::boolean;
        into->boolean = true;
        return literal("true");
      case 'f':
        into->kind = Value::Kind::boolean;
        return literal("false");
      case 'n':
        into->kind = Value::Kind::null;
        return literal("null");
      default:
        // Whatever starts no other value lands here, and number() refuses it as an invalid
        // character.
        into->kind = Value::Kind::number;
        return number(&into->text);
    }
  }

  bool object(Value* out, int depth) {
    // The root is read at depth 0 and its outermost container at 1, so 64 nested containers pass
    // and the 65th is refused. This bounds the recursion.
    if (depth > kMaxDepth) return stop("nesting too deep");
    if (out != nullptr) out->kind = Value::Kind::object;
    ++pos_;
    skip_blanks();
    if (pos_ < in_.size() && in_[pos_] == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      skip_blanks();
      if (pos_ >= in_.size() || in_[pos_] != '"') return stop("expected a member name");
      std::string name;
      if (!string(&name)) return false;
      skip_blanks();
      if (pos_ >= in_.size() || in_[pos_] != ':') return stop("expected ':'");
      ++pos_;
      skip_blanks();
      path_.push_back(name);
      // The filter is asked from the top down: once a member is dropped, out is null below it and
      // nothing inside is offered. To keep a/b, it must accept both [a] and [a, b].
      const bool kept = out != nullptr && (keep_ == nullptr || (*keep_)(path_));
      Value member;
      if (!value(kept ? &member : nullptr, depth)) return false;
      // Popped before the next name, so that path_ holds only ancestors when a sibling is read.
      // The early return above may leave it unpopped, since a failure ends the whole parse.
      path_.pop_back();
      // Assignment, not insertion, lets a repeated name replace the earlier value.
      if (kept) out->members[std::move(name)] = std::move(member);
      skip_blanks();
      if (pos_ >= in_.size()) return stop("unexpected end of input");
      if (in_[pos_] == '}') {
        ++pos_;
        return true;
      }
      if (in_[pos_] != ',') return stop("expected ',' or '}'");
      // After a comma the loop demands another name, so a trailing comma as in {"a":1,} fails.
      ++pos_;
    }
  }

  bool array(Value* out, int depth) {
    if (depth > kMaxDepth) return stop("nesting too deep");
    if (out != nullptr) out->kind = Value::Kind::array;
    ++pos_;
    skip_blanks();
    if (pos_ < in_.size() && in_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      skip_blanks();
      Value item;
      // Items add nothing to path_, so the filter sees the same path for the members of every
      // item. In a kept array each item is stored, even an object left with no members.
      if (!value(out != nullptr ? &item : nullptr, depth)) return false;
      if (out != nullptr) out->items.push_back(std::move(item));
      skip_blanks();
      if (pos_ >= in_.size()) return stop("unexpected end of input");
      if (in_[pos_] == ']') {
        ++pos_;
        return true;
      }
      if (in_[pos_] != ',') return stop("expected ',' or ']'");
      ++pos_;
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool digits() {
    const std::size_t start = pos_;
    while (pos_ < in_.size() && digit(in_[pos_])) ++pos_;
    return pos_ > start;
  }

  // Checks the grammar and copies the text without converting it, so no range or precision is lost
  // here.
  bool number(std::string* out) {
    const std::size_t start = pos_;
    if (pos_ < in_.size() && in_[pos_] == '-') ++pos_;
    // A leading zero stands alone: for "01" the number ends after the 0, and the 1 is then refused
    // by whoever reads on, at top level as unexpected data.
    if (pos_ < in_.size() && in_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return stop("invalid character");
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
      ++pos_;
      if (!digits()) return stop("invalid number");
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (!digits()) return stop("invalid number");
    }
    out->assign(in_.substr(start, pos_ - start));
    return true;
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(unsigned* out) {
    // pos_ never passes the end of the input, so the subtraction cannot wrap.
    if (in_.size() - pos_ < 4) return stop("invalid escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(in_[pos_ + i]);
      if (h < 0) return stop("invalid escape");
      v = v * 16 + static_cast<unsigned>(h);
    }
    pos_ += 4;
    *out = v;
    return true;
  }

  // Expects a code point that is no surrogate and at most 0x10FFFF, which escape() ensures. For
  // example 0xE9 takes two bytes: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
  static void append_utf8(std::string* out, char32_t cp) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Starts just after the backslash and appends the decoded character.
  bool escape(std::string* out) {
    if (pos_ >= in_.size()) return stop("unexpected end of input");
    const char c = in_[pos_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        *out += c;
        return true;
      case 'b':
        *out += '\b';
        return true;
      case 'f':
        *out += '\f';
        return true;
      case 'n':
        *out += '\n';
        return true;
      case 'r':
        *out += '\r';
        return true;
      case 't':
        *out += '\t';
        return true;
      case 'u':
        break;
      default:
        // Steps back so that the error offset names the unknown escape character itself.
        --pos_;
        return stop("invalid escape");
    }
    unsigned high;
    if (!hex4(&high)) return false;
    if (high >= 0xDC00 && high <= 0xDFFF) return stop("invalid surrogate");
    if (high < 0xD800 || high > 0xDBFF) {
      append_utf8(out, high);
      return true;
    }
    if (in_.substr(pos_, 2) != "\\u") return stop("invalid surrogate");
    pos_ += 2;
    unsigned low;
    if (!hex4(&low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return stop("invalid surrogate");
    append_utf8(out, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
    return true;
  }

  // Expects pos_ on the opening quote, which both callers have checked, and leaves it after the
  // closing one.
  bool string(std::string* out) {
    ++pos_;  // the opening quote
    out->clear();
    while (true) {
      if (pos_ >= in_.size()) return stop("unexpected end of input");
      const char c = in_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        ++pos_;
        if (!escape(out)) return false;
        continue;
      }
      // The cast matters where char is signed: bytes from 0x80 up would compare as negative and be
      // taken for control characters.
      if (static_cast<unsigned char>(c) < 0x20) return stop("control character in a string");
      char32_t cp;
      // A whole sequence is validated and copied at once, so the text stays valid UTF-8.
      const std::size_t length = text::decode_utf8(in_.substr(pos_), &cp);
      if (length == 0) return stop("invalid UTF-8");
      out->append(in_.substr(pos_, length));
      pos_ += length;
    }
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  std::string problem_;
  const KeepMember* keep_;
  std::vector<std::string> path_;  ///< the member names down to the value being read
};

}  // namespace

const Value* Value::member(const std::string& name) const {
  if (kind != Kind::object) return nullptr;
  const auto it = members.find(name);
  return it == members.end() ? nullptr : &it->second;
}

const std::string* Value::string_member(const std::string& name) const {
  const Value* v = member(name);
  // The kind is checked because a number keeps its digits in text too. The pointer leads into this
  // Value and lasts only as long as that member does.
  return v != nullptr && v->kind == Kind::string ? &v->text : nullptr;
}

Result<Value> parse(std::string_view input) {
  return Parser(input, nullptr).document();
}

Result<Value> parse(std::string_view input, const KeepMember& keep) {
  return Parser(input, &keep).document();
}

}  // namespace platform::json
