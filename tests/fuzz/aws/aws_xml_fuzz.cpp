// Fuzzes the STS and S3 answer readers: success answers and error bodies for several statuses.
// The first byte picks the status; the rest is the body.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/aws/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::aws;
  if (size == 0) return 0;
  static const int kStatuses[] = {200, 301, 400, 403, 404, 409, 429, 500, 501, 503};
  HttpResponse answer;
  answer.status = kStatuses[data[0] % (sizeof kStatuses / sizeof kStatuses[0])];
  answer.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  answer.headers["x-amz-request-id"] = "fuzz";

  std::string description;
  AssumeRoleOutput role;
  std::string missing;
  if (!parse_assume_role_answer(answer.body, &role, &description, &missing) &&
      description.empty()) {
    __builtin_trap();
  }
  ListBucketsPage page;
  parse_list_buckets_answer(answer.body, &page, &description);
  std::optional<std::string> status;
  parse_versioning_answer(answer.body, &status, &description);

  const Error sts = sts_answer_error(answer);
  const Error s3 = s3_answer_error(answer, "eu-west-1");
  // A SerializationError of the reader's own always carries its cause; an error body may also
  // name that code in a Code element of its own (in pieces, through entities), and then there is
  // none.
  const bool body_names_code = answer.body.find("Code") != std::string::npos;
  if (!s3.status || (sts.code == "SerializationError" && !sts.cause && !body_names_code)) {
    __builtin_trap();
  }
  (void)sts.text();
  (void)s3.text();
  return 0;
}
