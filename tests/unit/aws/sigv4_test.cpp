#include "platform/aws/sigv4.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/aws/digest.h"
#include "platform/aws/request.h"
#include "test_support.h"

namespace platform::aws {
namespace {

constexpr const char* kEmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

/// AWS's published signing examples, signed with the headers exactly as the examples give them.
TEST(SigV4, PublishedExamples) {
  const Credentials iam_keys{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", ""};
  const Credentials s3_keys{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", ""};
  struct Case {
    const char* name;
    SigningInput in;
    Credentials creds;
    const char* region;
    const char* service;
    const char* date;
    const char* canonical_request;  // nullptr: not published
    const char* signature;
  };
  const Case cases[] = {
      {"IAM ListUsers",
       {"GET",
        "iam.amazonaws.com",
        "/",
        {{"Version", "2010-05-08"}, {"Action", "ListUsers"}},
        {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"},
         {"X-Amz-Date", "20150830T123600Z"}},
        kEmptySha256},
       iam_keys,
       "us-east-1",
       "iam",
       "20150830T123600Z",
       "GET\n/\nAction=ListUsers&Version=2010-05-08\n"
       "content-type:application/x-www-form-urlencoded; charset=utf-8\nhost:iam.amazonaws.com\n"
       "x-amz-date:20150830T123600Z\n\ncontent-type;host;x-amz-date\n"
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7"},
      {"test suite get-vanilla",
       {"GET",
        "example.amazonaws.com",
        "/",
        {},
        {{"X-Amz-Date", "20150830T123600Z"}},
        kEmptySha256},
       iam_keys,
       "us-east-1",
       "service",
       "20150830T123600Z",
       nullptr,
       "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
      {"S3 GET Object",
       {"GET",
        "examplebucket.s3.amazonaws.com",
        "/test.txt",
        {},
        {{"Range", "bytes=0-9"},
         {"x-amz-content-sha256", kEmptySha256},
         {"x-amz-date", "20130524T000000Z"}},
        kEmptySha256},
       s3_keys,
       "us-east-1",
       "s3",
       "20130524T000000Z",
       "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\n"
       "x-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
       "x-amz-date:20130524T000000Z\n\nhost;range;x-amz-content-sha256;x-amz-date\n"
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
      {"S3 GET Bucket Lifecycle (sub-resource)",
       {"GET",
        "examplebucket.s3.amazonaws.com",
        "/",
        {{"lifecycle", ""}},
        {{"x-amz-content-sha256", kEmptySha256}, {"x-amz-date", "20130524T000000Z"}},
        kEmptySha256},
       s3_keys,
       "us-east-1",
       "s3",
       "20130524T000000Z",
       "GET\n/\nlifecycle=\nhost:examplebucket.s3.amazonaws.com\n"
       "x-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
       "x-amz-date:20130524T000000Z\n\nhost;x-amz-content-sha256;x-amz-date\n"
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
      {"S3 GET Bucket (query sorted)",
       {"GET",
        "examplebucket.s3.amazonaws.com",
        "/",
        {{"prefix", "J"}, {"max-keys", "2"}},
        {{"x-amz-content-sha256", kEmptySha256}, {"x-amz-date", "20130524T000000Z"}},
        kEmptySha256},
       s3_keys,
       "us-east-1",
       "s3",
       "20130524T000000Z",
       nullptr,
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
      {"S3 PUT Object",
       {"PUT",
        "examplebucket.s3.amazonaws.com",
        "/test%24file.text",
        {},
        {{"Date", "Fri, 24 May 2013 00:00:00 GMT"},
         {"x-amz-date", "20130524T000000Z"},
         {"x-amz-storage-class", "REDUCED_REDUNDANCY"},
         {"x-amz-content-sha256", sha256_hex("Welcome to Amazon S3.")}},
        sha256_hex("Welcome to Amazon S3.")},
       s3_keys,
       "us-east-1",
       "s3",
       "20130524T000000Z",
       nullptr,
       "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SigningResult r = sign_v4(c.in, c.creds, c.region, c.service, c.date);
    if (c.canonical_request != nullptr) {
      EXPECT_EQ(r.canonical_request, c.canonical_request);
    }
    EXPECT_EQ(r.authorization.substr(r.authorization.size() - 64), c.signature);
  }
}

std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char next = s[++i];
    out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
  }
  return out;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t pos = 0;
  while (true) {
    const std::size_t tab = line.find('\t', pos);
    fields.push_back(unescape(line.substr(pos, tab == std::string::npos ? tab : tab - pos)));
    if (tab == std::string::npos) return fields;
    pos = tab + 1;
  }
}

struct Vector {
  std::string name;
  Target target;
  ServiceRequest request;
  Credentials creds;
  long time = 0;
  std::string canonical_request, string_to_sign, authorization;
};

/// Reads tests/data/aws/sigv4_vectors.txt (written by make_sigv4_vectors.py with botocore).
std::vector<Vector> read_vectors() {
  std::ifstream in(std::string(KAVREL_TEST_DATA) + "/aws/sigv4_vectors.txt");
  std::vector<Vector> vectors;
  Vector v;
  std::string line;
  while (std::getline(in, line)) {
    if (line == "end") {
      vectors.push_back(v);
      v = Vector();
      continue;
    }
    const std::vector<std::string> f = split_tabs(line);
    const std::string& key = f[0];
    const std::string value = f.size() > 1 ? f[1] : "";
    if (key == "name") v.name = value;
    if (key == "service") v.target.service = value;
    if (key == "region") v.target.signing_region = value;
    if (key == "scheme") v.target.scheme = value;
    if (key == "host") v.target.host = value;
    if (key == "path") v.target.path = value;
    if (key == "method") v.request.method = value;
    if (key == "query") v.request.query.emplace_back(value, f.at(2));
    if (key == "header") v.request.headers.emplace_back(value, f.at(2));
    if (key == "body") v.request.body = value;
    if (key == "time") v.time = std::stol(value);
    if (key == "access_key_id") v.creds.access_key_id = value;
    if (key == "secret_access_key") v.creds.secret_access_key = value;
    if (key == "session_token") v.creds.session_token = value;
    if (key == "canonical_request") v.canonical_request = value;
    if (key == "string_to_sign") v.string_to_sign = value;
    if (key == "authorization") v.authorization = value;
  }
  return vectors;
}

TEST(SigV4, MatchesBotocoreVectors) {
  const std::vector<Vector> vectors = read_vectors();
  ASSERT_GE(vectors.size(), 10u);
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.name);
    SigningResult signing;
    const HttpRequest wire = prepare_attempt(
        v.target, v.request, v.creds, std::chrono::system_clock::from_time_t(v.time), &signing);
    EXPECT_EQ(signing.canonical_request, v.canonical_request);
    EXPECT_EQ(signing.string_to_sign, v.string_to_sign);
    EXPECT_EQ(signing.authorization, v.authorization);
    // What goes out is what was signed: Host first, Authorization last, the query as signed.
    ASSERT_FALSE(wire.headers.empty());
    EXPECT_EQ(wire.headers.front(), (std::pair<std::string, std::string>("Host", v.target.host)));
    EXPECT_EQ(wire.headers.back().second, v.authorization);
    const std::string query = canonical_query(v.request.query);
    EXPECT_EQ(wire.url, v.target.scheme + "://" + v.target.host + v.target.path +
                            (query.empty() ? "" : "?" + query));
  }
}

TEST(SigV4, AttemptHeaders) {
  const Target s3{"https", "b.s3.eu-west-1.amazonaws.com", "/", "eu-west-1", "s3"};
  const Target sts{"https", "sts.amazonaws.com", "/", "us-east-1", "sts"};
  const auto when = std::chrono::system_clock::from_time_t(1700000000);
  auto names = [](const HttpRequest& r) {
    std::string out;
    for (const auto& [name, value] : r.headers) out += name + ":" + value + "\n";
    return out;
  };
  // S3 GET without token: no Content-Length, no token header, the content hash of nothing.
  const std::string get = names(prepare_attempt(s3, {.method = "GET"}, {"AKID", "s", ""}, when));
  const std::string expected =
      std::string(
          "Host:b.s3.eu-west-1.amazonaws.com\nX-Amz-Date:20231114T221320Z\n"
          "X-Amz-Content-Sha256:") +
      kEmptySha256 + "\nAuthorization:AWS4-HMAC-SHA256 Credential=AKID/";
  EXPECT_EQ(get.substr(0, expected.size()), expected);
  // A PUT without body still carries Content-Length: 0, signed.
  const HttpRequest put = prepare_attempt(s3, {.method = "PUT"}, {"AKID", "s", "TOKEN"}, when);
  EXPECT_NE(names(put).find("X-Amz-Security-Token:TOKEN\n"), std::string::npos);
  EXPECT_NE(names(put).find("Content-Length:0\n"), std::string::npos);
  EXPECT_NE(put.headers.back().second.find(
                "SignedHeaders=content-length;host;x-amz-content-sha256;x-amz-date;"
                "x-amz-security-token,"),
            std::string::npos);
  // STS has no content hash header.
  const HttpRequest post =
      prepare_attempt(sts, {.method = "POST", .body = "a=b"}, {"A", "s", ""}, when);
  EXPECT_EQ(names(post).find("X-Amz-Content-Sha256"), std::string::npos);
  EXPECT_NE(names(post).find("Content-Length:3\n"), std::string::npos);
}

TEST(SigV4, DateIsUtcWhateverTz) {
  test_support::ScopedEnv env;
  for (const char* tz : {"UTC", "Asia/Tokyo", "America/Los_Angeles", "XYZ+5"}) {
    SCOPED_TRACE(tz);
    env.set("TZ", tz);
    tzset();
    EXPECT_EQ(amz_date(std::chrono::system_clock::from_time_t(1440938160)), "20150830T123600Z");
  }
  env.unset("TZ");
  tzset();
}

TEST(SigV4, Encoding) {
  EXPECT_EQ(uri_encode("aZ09-_.~ /+=&é"), "aZ09-_.~%20%2F%2B%3D%26%C3%A9");
  EXPECT_EQ(canonical_query({{"versioning", ""}}), "versioning=");
  EXPECT_EQ(canonical_query({{"b", "2"}, {"a b", "x"}, {"B", "1"}, {"b", "1"}}),
            "B=1&a%20b=x&b=1&b=2");
  EXPECT_EQ(canonical_query({}), "");
}

}  // namespace
}  // namespace platform::aws
