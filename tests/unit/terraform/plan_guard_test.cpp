/*
 * Checks the guard record that ties a saved plan to the account, state and program it was made
 * with. sample() is the one good record: it is encoded and decoded, damaged piece by piece,
 * written to disk and compared with the facts of an apply run. matching() derives facts that agree
 * with it, so changing either helper shifts many expected texts. The last test covers the id a
 * person types to approve a plan.
 */
#include "terraform/plan_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/json.h"
#include "temp_dir.h"
#include "terraform/plan_approval.h"

namespace terraform {
namespace {

using test_support::TempDir;

// The two digests are valid in form and differ from each other, so a check that mixed up plan and
// program would show.
const std::string kPlanSha(64, 'a');
const std::string kProgramSha(64, 'b');

// The update count is not set here, and a malformed case relies on it being written as 0. The
// replaced address contains quotes, so the JSON text has to escape them.
PlanGuard sample() {
  PlanGuard g;
  g.plan_sha256 = kPlanSha;
  g.account_id = "111111111111";
  g.caller_arn = "arn:aws:sts::111111111111:assumed-role/deployer/s";
  g.region = "eu-west-1";
  g.state_bucket = "shop-shop-dev-staging-tfstate";
  g.state_key = "shop-shop-dev-staging.tfstate";
  g.terraform_path = "/usr/local/bin/terraform";
  g.terraform_sha256 = kProgramSha;
  g.terraform_version = "1.9.8";
  g.created = "2027-01-01T12:00:00Z";
  g.changes.create = 3;
  g.changes.remove = 1;
  g.changes.replace = 1;
  g.changes.deleted = {"aws_db_instance.main"};
  g.changes.replaced = {"module.a[\"x\"].aws_instance.web"};
  return g;
}

// EXPECT is used because ASSERT cannot leave a function that returns a value. After a failed
// encoding the callers get an empty text.
std::string encoded(const PlanGuard& g) {
  auto text = encode_guard(g);
  EXPECT_TRUE(text) << text.error().text;
  return text.value_or("");
}

/// The sample's document with one change made to its JSON text.
std::string edited(const std::function<void(std::string&)>& edit) {
  std::string text = encoded(sample());
  edit(text);
  return text;
}

// Changes the first match only. A missing pattern fails the test, so a case cannot quietly run on
// an unchanged document.
void replace(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

TEST(PlanGuard, RoundTrips) {
  auto back = decode_guard(encoded(sample()));
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(*back, sample());
}

// Each row breaks one thing, and the error must name that field. A value of the wrong type reads
// the same as a missing one: a region of 7 gives "no text field region". Digests must be 64
// lowercase digits, so 63 digits or a capital B are refused, and February 30 is refused although
// its shape is right. For text after the document, the offset equals the length of the valid
// document.
TEST(PlanGuard, RefusesMalformedRecords) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "not JSON: unexpected end of input at offset 0"},
      {"[1]", "not a JSON object"},
      {"{}", "no text field plan_sha256"},
      {edited([](std::string& t) { replace(t, "\"account_id\"", "\"account\""); }),
       "no text field account_id"},
      {edited([](std::string& t) { replace(t, "\"eu-west-1\"", "7"); }), "no text field region"},
      {edited([](std::string& t) { replace(t, "\"create\": 3", "\"create\": \"3\""); }),
       "no count field create"},
      {edited([](std::string& t) { replace(t, "\"delete\": 1", "\"delete\": -1"); }),
       "no count field delete"},
      {edited([](std::string& t) { replace(t, "\"update\": 0", "\"update\": 1.5"); }),
       "no count field update"},
      {edited([](std::string& t) {
         // This number is above the largest 64-bit value, about 1.8 times 10 to the 19th, so it
         // must be refused rather than wrapped or cut.
         replace(t, "\"replace\": 1", "\"replace\": 99999999999999999999");
       }),
       "no count field replace"},
      {edited([](std::string& t) { replace(t, "[\"aws_db_instance.main\"]", "\"x\""); }),
       "no list field deleted"},
      {edited([](std::string& t) { replace(t, "[\"module", "[1, \"module"); }),
       "no list field replaced"},
      {edited([](std::string& t) { replace(t, kPlanSha, kPlanSha.substr(1)); }),
       "plan_sha256 is not a SHA-256 in hex"},
      {edited([](std::string& t) { replace(t, kProgramSha, std::string(64, 'B')); }),
       "terraform_sha256 is not a SHA-256 in hex"},
      {edited([](std::string& t) { replace(t, "2027-01-01T12:00:00Z", "2027-02-30T12:00:00Z"); }),
       "created is not a time YYYY-MM-DDTHH:MM:SSZ"},
      {edited([](std::string& t) { replace(t, "2027-01-01T12:00:00Z", "yesterday"); }),
       "created is not a time YYYY-MM-DDTHH:MM:SSZ"},
      {edited([](std::string& t) { t += "x"; }),
       "not JSON: unexpected data after the value at offset " +
           std::to_string(encoded(sample()).size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto guard = decode_guard(c.text);
    ASSERT_FALSE(guard);
    EXPECT_EQ(guard.error().text, c.error);
  }
}

TEST(PlanGuard, UtcTimes) {
  // The start of Unix time gives 1970, and the noon of 2027-01-01 is checked in both directions
  // against the same number.
  EXPECT_EQ(utc_time_text(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(parse_utc_time("2027-01-01T12:00:00Z"), std::time_t{1798804800});
  EXPECT_EQ(utc_time_text(1798804800), "2027-01-01T12:00:00Z");
  // The bad texts have, in order, a blank instead of T, no Z, a one-digit month, month 13, hour 24
  // and a sign in place of a digit.
  for (const char* bad : {"2027-01-01 12:00:00Z", "2027-01-01T12:00:00", "2027-1-01T12:00:00Z",
                          "2027-13-01T12:00:00Z", "2027-01-01T24:00:00Z", "+027-01-01T12:00:00Z"}) {
    EXPECT_EQ(parse_utc_time(bad), std::nullopt) << bad;
  }
}

TEST(PlanGuard, WrittenAsANewPrivateFileAndReadBack) {
  TempDir dir;
  const std::string path = dir.file("plan.tfplan.guard");
  // What stood there before, a link included, is replaced, never written through.
  const std::string elsewhere = dir.write("elsewhere", "keep", 0644);
  // A link stands at the guard's path, so a writer that followed it would overwrite the file
  // "elsewhere".
  ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
  // Under mask 022 a file created with the usual 0666 would end up as 0644, so the 0600 expected
  // below has to come from write_guard itself.
  const mode_t old_mask = ::umask(022);
  auto written = write_guard(path, sample());
  ::umask(old_mask);
  // The mask is already restored at this point, because a failing ASSERT leaves the test at once.
  ASSERT_TRUE(written) << written.error().text;
  struct stat st {};
  // lstat does not follow links, so a link left in place would fail the regular file check.
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(test_support::read_file(elsewhere), "keep");
  auto back = read_guard(path);
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(*back, sample());
}

TEST(PlanGuard, ReadRefusesWhatIsNoGuardNamingThePath) {
  TempDir dir;
  const std::string good = dir.write("good", encoded(sample()));
  const std::string link = dir.file("link");
  // The link leads to a valid guard, so it can be refused only for being a link.
  ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
  const std::string fifo = dir.file("fifo");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
  // reader that opened it that way would hang this test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // One byte above the limit is the smallest size that must be refused.
  const std::string large = dir.write("large", std::string(kGuardFileLimit + 1, ' '));
  // This is good JSON with a number where text belongs, so the decoder's message appears behind
  // the path.
  const std::string broken = dir.write("broken", "{\"plan_sha256\": 1}");
  const std::pair<std::string, std::string> cases[] = {
      {link, "open " + link + ": is a symbolic link"},
      {fifo, "open " + fifo + ": not a regular file"},
      {large, "read " + large + ": larger than " + std::to_string(kGuardFileLimit) + " bytes"},
      {broken, broken + ": no text field plan_sha256"},
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path);
    auto guard = read_guard(path);
    ASSERT_FALSE(guard);
    EXPECT_EQ(guard.error().text, error);
  }
}

ApplyFacts matching() {
  const PlanGuard g = sample();
  ApplyFacts f;
  f.plan_sha256 = g.plan_sha256;
  f.account_id = g.account_id;
  f.state_bucket = g.state_bucket;
  f.state_key = g.state_key;
  f.terraform_path = g.terraform_path;
  f.terraform_sha256 = g.terraform_sha256;
  // The run takes place 600 seconds after the plan was made, and the age cases below count from
  // these ten minutes.
  f.now = *parse_utc_time(g.created) + 10 * 60;
  return f;
}

// Unchanged facts must pass first. Each case then makes one change, so the error can come only
// from that.
TEST(PlanGuard, CheckNamesWhatDiffers) {
  EXPECT_TRUE(check_guard(sample(), matching()));
  struct Case {
    std::function<void(ApplyFacts&)> change;
    std::string error;  ///< empty: the check passes
  };
  const Case cases[] = {
      {[](ApplyFacts& f) { f.plan_sha256 = std::string(64, 'c'); },
       "The plan plans/plan.tfplan is not the plan that was reviewed: its SHA-256 is " +
           std::string(64, 'c') + ", the guard recorded " + kPlanSha + "."},
      {[](ApplyFacts& f) { f.account_id = "222222222222"; },
       "The plan was made for account 111111111111, but this run's credentials belong to account "
       "222222222222."},
      {[](ApplyFacts& f) { f.state_bucket = "other"; },
       "The plan was made for the state bucket shop-shop-dev-staging-tfstate, but this run's is "
       "other."},
      {[](ApplyFacts& f) { f.state_key = "other.tfstate"; },
       "The plan was made for the state key shop-shop-dev-staging.tfstate, but this run's is "
       "other.tfstate."},
      {[](ApplyFacts& f) { f.terraform_path = "/opt/terraform"; },
       "The plan was made with the Terraform program /usr/local/bin/terraform, but this run's is "
       "/opt/terraform."},
      {[](ApplyFacts& f) { f.terraform_sha256 = kPlanSha; },
       "The Terraform program /usr/local/bin/terraform changed since the plan was made: its "
       "SHA-256 "
       "is " +
           kPlanSha + ", the guard recorded " + kProgramSha + "."},
      // Ten minutes old: a limit of ten passes, one of nine does not.
      {[](ApplyFacts& f) { f.max_age_minutes = 10; }, ""},
      {[](ApplyFacts& f) { f.max_age_minutes = 9; },
       "The plan was made 10 minutes ago, at 2027-01-01T12:00:00Z, longer ago than "
       "plan-max-age-minutes (9 minutes): make a new plan with -p."},
      {[](ApplyFacts& f) {
         f.max_age_minutes = 1;
         // A day adds 1440 minutes to the ten already passed, which gives the 1450 in the message.
         // The limit of 1 also shows the singular "minute".
         f.now += 60 * 60 * 24;
       },
       "The plan was made 1450 minutes ago, at 2027-01-01T12:00:00Z, longer ago than "
       "plan-max-age-minutes (1 minute): make a new plan with -p."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Fresh facts for each case keep one change from reaching the next.
    ApplyFacts facts = matching();
    c.change(facts);
    auto checked = check_guard(sample(), facts);
    // A passed check is turned into an empty text, so passing and failing cases share one
    // comparison.
    EXPECT_EQ(checked ? "" : checked.error().text, c.error);
  }
}

// A plan is approved by the first 12 digits of its digest, in capitals too, or by all 64.
TEST(PlanApproval, OnlyThisPlansIdApproves) {
  const std::string sha = "0123456789abcdef" + std::string(48, 'e');
  EXPECT_TRUE(approves("0123456789ab", sha));
  EXPECT_TRUE(approves("0123456789AB", sha));
  EXPECT_TRUE(approves(sha, sha));
  // The refused ids include true beginnings of the digest with 11 and 13 digits, so the length
  // must be exact. The 12-digit and 64-digit ids among them are wrong in their last digit only.
  for (const std::string& other :
       {std::string("0123456789ac"), std::string("0123456789a"), std::string("0123456789abc"),
        std::string("yes"), std::string(""), sha.substr(0, 63) + "f", std::string("*")}) {
    EXPECT_FALSE(approves(other, sha)) << other;
  }
}

}  // namespace
}  // namespace terraform
