/*
 * Checks how HTTP answers from STS and S3 become error texts or parsed results. The two error
 * functions take the whole response, since the text can draw on status, headers and body, and
 * their results are compared as complete strings. The success parsers take only the body, fill the
 * caller's objects and return false with a description when the XML cannot be read. STS and S3
 * differ in where they look for the request id and in what they make of an empty body, so each has
 * its own table.
 */
#include "platform/aws/xml.h"

#include <gtest/gtest.h>

#include "platform/aws/status_text.h"

namespace platform::aws {
namespace {

// Builds a response by hand. Header names are written in lower case, and a row that gives no
// headers has no request id to fall back on.
HttpResponse answer(int status, std::string body, std::map<std::string, std::string> headers = {}) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

TEST(StsAnswerError, Bodies) {
  struct Case {
    HttpResponse answer;
    const char* text;
  };
  // The request id in the body wins over the header, as body-id does over header-id; the header
  // serves when the body has none. An Error inside an Errors element is found too. A
  // ServiceUnavailableException root carries no message, so a fixed one is used. A body that is
  // blank, malformed or has another root gives SerializationError with the cause and without the
  // status line.
  const Case cases[] = {
      {answer(
           403,
           "<ErrorResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\"><Error><Type>Sender"
           "</Type><Code>AccessDenied</Code><Message>User is not authorized</Message></Error>"
           "<RequestId>body-id</RequestId></ErrorResponse>",
           {{"x-amzn-requestid", "header-id"}}),
       "AccessDenied: User is not authorized\n\tstatus code: 403, request id: body-id"},
      {answer(400,
              "<?xml version=\"1.0\"?>\n<ErrorResponse>\n  <Error>\n    <Code>ExpiredToken</Code>\n"
              "    <Message>The security token included in the request is expired</Message>\n"
              "  </Error>\n</ErrorResponse>\n",
              {{"x-amzn-requestid", "header-id"}}),
       "ExpiredToken: The security token included in the request is expired\n\tstatus code: 400, "
       "request id: header-id"},
      {answer(
           400,
           "<ErrorResponse><Errors><Error><Code>InvalidClientTokenId</Code><Message>The security "
           "token included in the request is invalid</Message></Error></Errors><RequestId>"
           "errors-id</RequestId></ErrorResponse>"),
       "InvalidClientTokenId: The security token included in the request is invalid\n\tstatus "
       "code: 400, request id: errors-id"},
      {answer(503, "<ServiceUnavailableException/>", {{"x-amzn-requestid", "h"}}),
       "ServiceUnavailableException: service is unavailable\n\tstatus code: 503, request id: h"},
      {answer(500, ""),
       "SerializationError: failed to decode query XML error response\ncaused by: EOF"},
      {answer(500, " \r\n\t"),
       "SerializationError: failed to decode query XML error response\ncaused by: EOF"},
      {answer(502, "Bad Gateway"),
       "SerializationError: failed to decode query XML error response\ncaused by: No document "
       "element found"},
      {answer(400, "<ErrorResponse><Error>"),
       "SerializationError: failed to decode query XML error response\ncaused by: Start-end tags "
       "mismatch"},
      {answer(400, "<Error><Code>X</Code></Error>"),
       "SerializationError: failed to decode query XML error response\ncaused by: expected "
       "element type <ErrorResponse> but have <Error>"},
  };
  for (const Case& c : cases) {
    // The rows have no names, so the expected text identifies them; the two blank bodies therefore
    // share one trace.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sts_answer_error(c.answer).text(), c.text);
  }
}

TEST(S3AnswerError, Bodies) {
  struct Case {
    HttpResponse answer;
    const char* text;
  };
  // Here the id comes from the headers only: the body's RequestId is ignored, and x-amzn-requestid
  // wins over x-amz-request-id when both are present. A 301 becomes BucketRegionError whatever
  // code the body holds. A blank body or an empty Code falls back to the status's reason phrase,
  // and then the body's message is dropped as well. Unlike the STS errors, a body that cannot be
  // decoded keeps the status line but names no cause.
  const Case cases[] = {
      {answer(
           404,
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>NoSuchBucket</Code><Message>"
           "The specified bucket does not exist</Message><BucketName>b</BucketName><RequestId>"
           "ignored</RequestId></Error>",
           {{"x-amz-request-id", "4442587FB7D0A2F9"}}),
       "NoSuchBucket: The specified bucket does not exist\n\tstatus code: 404, request id: "
       "4442587FB7D0A2F9"},
      {answer(409, "<Error><Code>BucketAlreadyExists</Code><Message>taken</Message></Error>",
              {{"x-amzn-requestid", "amzn"}, {"x-amz-request-id", "amz"}}),
       "BucketAlreadyExists: taken\n\tstatus code: 409, request id: amzn"},
      {answer(301, "<Error><Code>PermanentRedirect</Code></Error>", {{"x-amz-request-id", "r"}}),
       "BucketRegionError: incorrect region, the bucket is not in 'eu-west-1' region\n\tstatus "
       "code: 301, request id: r"},
      {answer(403, ""), "Forbidden: Forbidden\n\tstatus code: 403, request id: "},
      {answer(404, "  \n"), "NotFound: Not Found\n\tstatus code: 404, request id: "},
      {answer(400, "<Error><Code></Code><Message>kept?</Message></Error>"),
       "BadRequest: Bad Request\n\tstatus code: 400, request id: "},
      {answer(599, ""), ": \n\tstatus code: 599, request id: "},
      {answer(500, "oops"),
       "SerializationError: failed to decode S3 XML error response\n\tstatus code: 500, request "
       "id: "},
      {answer(500, "<ErrorResponse><Error><Code>X</Code></Error></ErrorResponse>"),
       "SerializationError: failed to decode S3 XML error response\n\tstatus code: 500, request "
       "id: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The region is the one the caller used; of these rows only the 301 puts it in the text.
    EXPECT_EQ(s3_answer_error(c.answer, "eu-west-1").text(), c.text);
  }
}

TEST(S3AnswerError, ReasonPhrases) {
  // The code is the reason phrase with its spaces removed: 429 has the phrase "Too Many Requests"
  // and so the code TooManyRequests.
  const std::pair<int, const char*> cases[] = {
      {400, "BadRequest: Bad Request"},
      {403, "Forbidden: Forbidden"},
      {404, "NotFound: Not Found"},
      {409, "Conflict: Conflict"},
      {429, "TooManyRequests: Too Many Requests"},
      {500, "InternalServerError: Internal Server Error"},
      {501, "NotImplemented: Not Implemented"},
      {502, "BadGateway: Bad Gateway"},
      {503, "ServiceUnavailable: Service Unavailable"},
      {504, "GatewayTimeout: Gateway Timeout"},
  };
  for (const auto& [status, prefix] : cases) {
    SCOPED_TRACE(status);
    const std::string text = s3_answer_error(answer(status, ""), "r").text();
    // Keeps only the first line; the status code and request id follow after the line break.
    EXPECT_EQ(text.substr(0, text.find('\n')), prefix);
  }
  EXPECT_EQ(status_text(418), "I'm a teapot");
  // A status without a phrase gives an empty text. That fits the 599 row above, whose code and
  // message are both empty.
  EXPECT_EQ(status_text(299), "");
}

TEST(AssumeRoleAnswer, Credentials) {
  // The values need real XML decoding: &amp; becomes '&', and the CDATA part "tok" is joined with
  // the plain text "en" into "token".
  const std::string full =
      "<AssumeRoleResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\"><AssumeRoleResult>"
      "<AssumedRoleUser><Arn>arn</Arn></AssumedRoleUser><Credentials><AccessKeyId>ASIAKEY"
      "</AccessKeyId><SecretAccessKey>sec&amp;ret</SecretAccessKey><SessionToken><![CDATA[tok]]>"
      "en</SessionToken><Expiration>2030-01-01T00:00:00Z</Expiration></Credentials>"
      "</AssumeRoleResult><ResponseMetadata><RequestId>r</RequestId></ResponseMetadata>"
      "</AssumeRoleResponse>";
  AssumeRoleOutput out;
  std::string description;
  std::string missing;
  ASSERT_TRUE(parse_assume_role_answer(full, &out, &description, &missing));
  EXPECT_EQ(missing, "");
  EXPECT_EQ(out.access_key_id, "ASIAKEY");
  EXPECT_EQ(out.secret_access_key, "sec&ret");
  EXPECT_EQ(out.session_token, "token");

  // One value has no element and another has an empty one; both have to end up in the list.
  const std::string lacking =
      "<AssumeRoleResponse><AssumeRoleResult><Credentials><AccessKeyId>A</AccessKeyId>"
      "<SessionToken></SessionToken></Credentials></AssumeRoleResult></AssumeRoleResponse>";
  out = AssumeRoleOutput();
  // True only says that the XML was readable. A caller must also find the list of lacking names
  // empty before it uses the credentials.
  ASSERT_TRUE(parse_assume_role_answer(lacking, &out, &description, &missing));
  EXPECT_EQ(out.access_key_id, "A");
  EXPECT_EQ(missing, "SecretAccessKey, SessionToken");  // an empty value is lacking too
}

TEST(SuccessAnswers, ListBucketsAndVersioning) {
  ListBucketsPage page;
  std::string description;
  // Names keep the order of the answer, so zeta stays before Alpha, and a Bucket without a Name is
  // skipped. The namespace, the owner and the prefix do not affect the result.
  ASSERT_TRUE(parse_list_buckets_answer(
      "<ListAllMyBucketsResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Owner><ID>o</ID>"
      "</Owner><Buckets><Bucket><Name>zeta</Name><CreationDate>d</CreationDate></Bucket><Bucket>"
      "<Name>Alpha</Name></Bucket><Bucket/></Buckets><ContinuationToken>next+/=</ContinuationToken>"
      "<Prefix>z</Prefix></ListAllMyBucketsResult>",
      &page, &description));
  EXPECT_EQ(page.names, (std::vector<std::string>{"zeta", "Alpha"}));
  EXPECT_EQ(page.continuation_token, "next+/=");
  // The page is deliberately not reset between calls: the parser has to clear the names and the
  // token of the page before. An empty ContinuationToken counts as none; if it were kept as an
  // empty value, a caller that pages while a token is present would ask again after the last page.
  for (const char* last :
       {"<ListAllMyBucketsResult/>",
        "<ListAllMyBucketsResult><ContinuationToken/></ListAllMyBucketsResult>"}) {
    ASSERT_TRUE(parse_list_buckets_answer(last, &page, &description));
    EXPECT_TRUE(page.names.empty());
    EXPECT_FALSE(page.continuation_token.has_value()) << last;
  }

  std::optional<std::string> status;
  ASSERT_TRUE(parse_versioning_answer(
      "<VersioningConfiguration><Status>Suspended</Status></VersioningConfiguration>", &status,
      &description));
  // Comparing the optional with the text also fails when it is empty, so no separate test for a
  // value is needed.
  EXPECT_EQ(status, "Suspended");
  // A configuration without a Status is a valid answer. It must clear the "Suspended" left by the
  // call above.
  ASSERT_TRUE(parse_versioning_answer(
      "<VersioningConfiguration xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"/>", &status,
      &description));
  EXPECT_FALSE(status.has_value());
}

TEST(SuccessAnswers, Unparseable) {
  // These bodies fail as XML, before any root name matters, so one expected description serves for
  // all three parsers. Whitespace alone counts as an empty body and gives EOF, while other text
  // without an element is reported as having no document element.
  const std::pair<const char*, const char*> cases[] = {
      {"", "EOF"},
      {"\n ", "EOF"},
      {"not xml", "No document element found"},
      {"<ListAllMyBucketsResult><Buckets>", "Start-end tags mismatch"},
      {"<a b=>", "Error parsing element attribute"},
  };
  for (const auto& [body, expected] : cases) {
    SCOPED_TRACE(body);
    std::string description;
    ListBucketsPage page;
    std::optional<std::string> status;
    AssumeRoleOutput out;
    EXPECT_FALSE(parse_list_buckets_answer(body, &page, &description));
    EXPECT_EQ(description, expected);
    EXPECT_FALSE(parse_versioning_answer(body, &status, &description));
    EXPECT_EQ(description, expected);
    std::string missing;
    EXPECT_FALSE(parse_assume_role_answer(body, &out, &description, &missing));
    EXPECT_EQ(description, expected);
  }
}

}  // namespace
}  // namespace platform::aws
