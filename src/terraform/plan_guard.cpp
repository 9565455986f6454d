/*
 * Turns a plan guard into JSON and back, keeps it in a file, and compares it with the facts of the
 * run about to apply the plan. The write path is write_guard over encode_guard; the read path is
 * read_guard over decode_guard, whose result is meant for check_guard. Both directions walk the
 * same constant field tables, which is what keeps the written and the expected names alike.
 * Failures travel back as result values with a text. The two time functions are inverses of each
 * other, and the parser relies on that to check its input.
 */
#include "terraform/plan_guard.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/fs.h"
#include "platform/fs_regular_file.h"
#include "platform/json.h"
#include "platform/json_write.h"
#include "platform/text.h"

namespace terraform {
namespace json = platform::json;
using platform::fail;

namespace {

/// The guard's fields with their JSON names, in the order they are written: one table for the
/// writer and the reader.
struct TextField {
  const char* name;
  std::string PlanGuard::*member;
};
// A field of PlanGuard that has no row here is neither written nor asked for on reading. A new or
// renamed row makes decode_guard refuse guard files written before it, as every row is required.
constexpr TextField kTextFields[] = {
    {"plan_sha256", &PlanGuard::plan_sha256},
    {"account_id", &PlanGuard::account_id},
    {"caller_arn", &PlanGuard::caller_arn},
    {"region", &PlanGuard::region},
    {"state_bucket", &PlanGuard::state_bucket},
    {"state_key", &PlanGuard::state_key},
    {"terraform_path", &PlanGuard::terraform_path},
    {"terraform_sha256", &PlanGuard::terraform_sha256},
    {"terraform_version", &PlanGuard::terraform_version},
    {"created", &PlanGuard::created},
};
struct CountField {
  const char* name;
  std::int64_t PlanChanges::*member;
};
constexpr CountField kCountFields[] = {
    {"create", &PlanChanges::create},
    {"update", &PlanChanges::update},
    {"delete", &PlanChanges::remove},
    {"replace", &PlanChanges::replace},
};
struct ListField {
  const char* name;
  std::vector<std::string> PlanChanges::*member;
};
constexpr ListField kListFields[] = {
    {"deleted", &PlanChanges::deleted},
    {"replaced", &PlanChanges::replaced},
};

// Upper-case digits are refused because check_guard compares digests as plain strings, where "AB"
// and "ab" would differ.
bool is_sha256_hex(const std::string& s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

/// A count as JSON writes it: decimal digits, no sign, no fraction, within range.
bool read_count(const json::Value& v, std::int64_t* out) {
  // Eighteen digits reach at most 999999999999999999, below the 64-bit maximum of
  // 9223372036854775807, so the stoll below can neither overflow nor throw.
  if (v.kind != json::Value::Kind::number || v.text.empty() || v.text.size() > 18 ||
      v.text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *out = std::stoll(v.text);
  return true;
}

// Appends as it goes, so a bad item leaves the earlier ones in *out. decode_guard then fails as a
// whole and drops them.
bool read_texts(const json::Value& v, std::vector<std::string>* out) {
  if (v.kind != json::Value::Kind::array) return false;
  for (const json::Value& item : v.items) {
    if (item.kind != json::Value::Kind::string) return false;
    out->push_back(item.text);
  }
  return true;
}

std::string minutes(std::int64_t n) {
  return std::to_string(n) + (n == 1 ? " minute" : " minutes");
}

}  // namespace

// A text shorter than 12 characters comes back whole, since substr stops at the end.
std::string plan_id(const std::string& plan_sha256) {
  return plan_sha256.substr(0, 12);
}

std::string utc_time_text(std::time_t when) {
  std::tm tm{};
  ::gmtime_r(&when, &tm);
  // Six ints of at most 11 characters each, six separators and the terminator need 73 bytes, so
  // even fields far out of the usual range are not cut off.
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::optional<std::time_t> parse_utc_time(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ, every field its digits, the date a real one.
  static constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kForm.size()) return std::nullopt;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A 'd' in the form stands for one digit; each other character must match exactly, so a
    // lower-case "t" or "z" or a blank in place of the T is refused.
    if (kForm[i] == 'd' ? !digit : text[i] != kForm[i]) return std::nullopt;
  }
  // Runs after the form check, so stoi sees two or four digits and cannot throw.
  auto number = [&](std::size_t at, std::size_t n) {
    return std::stoi(std::string(text.substr(at, n)));
  };
  std::tm tm{};
  // struct tm counts years from 1900 and months from 0: "2024-03-05" gives tm_year 124, tm_mon 2
  // and tm_mday 5.
  tm.tm_year = number(0, 4) - 1900;
  tm.tm_mon = number(5, 2) - 1;
  tm.tm_mday = number(8, 2);
  tm.tm_hour = number(11, 2);
  tm.tm_min = number(14, 2);
  tm.tm_sec = number(17, 2);
  // timegm takes the fields as UTC, where mktime would apply the local zone. It also carries over
  // a second of 60, so "23:59:60" turns into the next day's 00:00:00 and is refused by the
  // comparison below.
  const std::time_t when = ::timegm(&tm);
  // timegm carries an impossible date over (February 30th): the text must come back the same.
  if (utc_time_text(when) != text) return std::nullopt;
  return when;
}

platform::Result<std::string> encode_guard(const PlanGuard& guard) {
  json::ObjectWriter w;
  for (const TextField& f : kTextFields) w.text(f.name, guard.*f.member);
  for (const CountField& f : kCountFields) w.integer(f.name, guard.changes.*f.member);
  for (const ListField& f : kListFields) w.text_list(f.name, guard.changes.*f.member);
  // Asked once, after the last field, so one check covers the texts of all three tables.
  if (!w.valid())
    return fail("a value of the guard is not UTF-8 text (the Terraform program's path?)");
  return w.str();
}

platform::Result<PlanGuard> decode_guard(std::string_view text) {
  platform::Result<json::Value> parsed = json::parse(text);
  if (!parsed) return fail("not JSON: " + parsed.error().text);
  const json::Value doc = std::move(*parsed);
  if (!doc.is_object()) return fail("not a JSON object");
  PlanGuard guard;
  // Fields are looked up by name, so their order in the document does not matter. Empty texts pass
  // here; the two digests and the time get their stricter checks after the loops.
  for (const TextField& f : kTextFields) {
    const std::string* value = doc.string_member(f.name);
    if (value == nullptr) return fail(std::string("no text field ") + f.name);
    guard.*f.member = *value;
  }
  for (const CountField& f : kCountFields) {
    const json::Value* value = doc.member(f.name);
    if (value == nullptr || !read_count(*value, &(guard.changes.*f.member))) {
      return fail(std::string("no count field ") + f.name);
    }
  }
  for (const ListField& f : kListFields) {
    const json::Value* value = doc.member(f.name);
    if (value == nullptr || !read_texts(*value, &(guard.changes.*f.member))) {
      return fail(std::string("no list field ") + f.name);
    }
  }
  if (!is_sha256_hex(guard.plan_sha256)) return fail("plan_sha256 is not a SHA-256 in hex");
  if (!is_sha256_hex(guard.terraform_sha256)) {
    return fail("terraform_sha256 is not a SHA-256 in hex");
  }
  // Just the form is tested and the parsed time dropped; check_guard parses the same text again
  // when it needs the age.
  if (!parse_utc_time(guard.created)) return fail("created is not a time YYYY-MM-DDTHH:MM:SSZ");
  return guard;
}

platform::Result<> write_guard(const std::string& path, const PlanGuard& guard) {
  auto text = encode_guard(guard);
  if (!text) return tl::unexpected(text.error());
  // A new file takes mode 0600; an old one, or a link left in its place, would keep its own.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return fail(platform::text::sys_error("remove", path, errno));
  }
  return platform::fs::write_file(path, *text);
}

platform::Result<PlanGuard> read_guard(const std::string& path) {
  auto text = platform::fs::read_regular_file(path, kGuardFileLimit);
  if (!text) return tl::unexpected(text.error());
  auto guard = decode_guard(*text);
  // Control characters in the path are escaped so that they cannot garble the message on a
  // terminal.
  if (!guard) return fail(platform::text::escape_controls(path) + ": " + guard.error().text);
  return guard;
}

// The first difference ends the check, so the order here decides which message the user sees. The
// caller, region, Terraform version and change counts of the guard are not compared.
platform::Result<> check_guard(const PlanGuard& guard, const ApplyFacts& facts) {
  if (facts.plan_sha256 != guard.plan_sha256) {
    return fail(std::string("The plan ") + kPlanFile + " is not the plan that was reviewed: its " +
                "SHA-256 is " + facts.plan_sha256 + ", the guard recorded " + guard.plan_sha256 +
                ".");
  }
  if (facts.account_id != guard.account_id) {
    return fail("The plan was made for account " + guard.account_id +
                ", but this run's credentials belong to account " + facts.account_id + ".");
  }
  if (facts.state_bucket != guard.state_bucket) {
    return fail("The plan was made for the state bucket " + guard.state_bucket +
                ", but this run's is " + facts.state_bucket + ".");
  }
  if (facts.state_key != guard.state_key) {
    return fail("The plan was made for the state key " + guard.state_key + ", but this run's is " +
                facts.state_key + ".");
  }
  if (facts.terraform_path != guard.terraform_path) {
    return fail("The plan was made with the Terraform program " + guard.terraform_path +
                ", but this run's is " + facts.terraform_path + ".");
  }
  if (facts.terraform_sha256 != guard.terraform_sha256) {
    return fail("The Terraform program " + facts.terraform_path +
                " changed since the plan was made: its SHA-256 is " + facts.terraform_sha256 +
                ", the guard recorded " + guard.terraform_sha256 + ".");
  }
  if (facts.max_age_minutes) {
    // A time that does not parse counts as 1970, which makes the plan look very old instead of
    // new. Guards from decode_guard have already passed this parse.
    const std::time_t made = parse_utc_time(guard.created).value_or(0);
    const std::int64_t age = (facts.now - made) / 60;
    // Compared in seconds, not in the rounded-down minutes of the message: with a limit of 60, an
    // age of 3600 seconds passes and 3601 fails, though the text then says 60 minutes ago.
    if (facts.now - made > *facts.max_age_minutes * 60) {
      return fail("The plan was made " + minutes(age) + " ago, at " + guard.created +
                  ", longer ago than plan-max-age-minutes (" + minutes(*facts.max_age_minutes) +
                  "): make a new plan with -p.");
    }
  }
  return {};
}

}  // namespace terraform
