#pragma once
// Reading the XML answers of STS (query protocol) and S3 (REST XML), and turning error answers
// into Error values. Parser faults are described with pugixml's texts; an empty or white-space
// body is "EOF".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/aws/error.h"
#include "platform/aws/http.h"
#include "platform/aws/sts.h"

namespace platform::aws {

/// An STS answer with status 300 or more: the Code and Message of ErrorResponse/Error (or of
/// ErrorResponse/Errors/Error, the shape some STS-compatible endpoints write) and RequestId (else
/// the X-Amzn-Requestid header); "ServiceUnavailableException: service is unavailable"; or, for any
/// other body, "SerializationError: failed to decode query XML error response" with the parser's
/// description as cause and no status line. Not yet classified for retries.
Error sts_answer_error(const HttpResponse& answer);

/// An S3 answer with status 300 or more: 301 is BucketRegionError naming `region`; an Error body
/// gives Code and Message; an empty body or Code falls back to the status's reason phrase;
/// anything else is "SerializationError: failed to decode S3 XML error response". Every one
/// carries the status line, request id from X-Amzn-Requestid, else X-Amz-Request-Id.
Error s3_answer_error(const HttpResponse& answer, const std::string& region);

/// A successful STS answer whose body is no XML document: "SerializationError: failed decoding
/// Query response" with its status line and the parser's description as cause.
Error sts_undecodable_answer(const HttpResponse& answer, std::string description);

/// The request id of an answer: X-Amzn-Requestid, else (for S3) X-Amz-Request-Id.
std::string sts_request_id(const HttpResponse& answer);
std::string s3_request_id(const HttpResponse& answer);

/// One page of a ListBuckets answer.
struct ListBucketsPage {
  std::vector<std::string> names{};  ///< in the order of the answer
  /// The token that asks for the next page; absent (or empty in the answer) on the last one.
  std::optional<std::string> continuation_token{};
};

/// Successful answers. False with *description when the body is no XML document. The values a
/// well-formed STS answer lacks (the credential values, a session's Expiration) are named in
/// *missing, joined by ", " (empty when it has them all); the status or a bucket's name missing
/// from an S3 answer is left out.
bool parse_assume_role_answer(std::string_view body, AssumeRoleOutput* out,
                              std::string* description, std::string* missing);
bool parse_session_token_answer(std::string_view body, SessionTokenOutput* out,
                                std::string* description, std::string* missing);
bool parse_caller_identity_answer(std::string_view body, CallerIdentity* out,
                                  std::string* description);
bool parse_list_buckets_answer(std::string_view body, ListBucketsPage* page,
                               std::string* description);
bool parse_versioning_answer(std::string_view body, std::optional<std::string>* status,
                             std::string* description);

}  // namespace platform::aws
