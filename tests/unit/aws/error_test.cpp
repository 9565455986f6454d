#include "platform/aws/error.h"

#include <gtest/gtest.h>

namespace platform::aws {
namespace {

TEST(ErrorText, Forms) {
  struct Case {
    Error error;
    const char* text;
  };
  const Case cases[] = {
      {Error{.code = "MissingRegion", .message = "could not find region configuration"},
       "MissingRegion: could not find region configuration"},
      {Error{.code = "NoSuchBucket",
             .message = "The specified bucket does not exist",
             .status = 404,
             .request_id = "4442587FB7D0A2F9"},
       "NoSuchBucket: The specified bucket does not exist\n\tstatus code: 404, request id: "
       "4442587FB7D0A2F9"},
      {Error{.code = "Forbidden", .message = "Forbidden", .status = 403},
       "Forbidden: Forbidden\n\tstatus code: 403, request id: "},
      {Error{.code = "SharedCredsLoad",
             .message = "failed to get profile",
             .cause = "error when getting section: section 'x' not exists"},
       "SharedCredsLoad: failed to get profile\ncaused by: error when getting section: section "
       "'x' not exists"},
      {Error{.code = "SerializationError",
             .message = "failed to decode REST XML response",
             .status = 200,
             .request_id = "R1",
             .cause = "EOF"},
       "SerializationError: failed to decode REST XML response\n\tstatus code: 200, request id: "
       "R1\ncaused by: EOF"},
      {Error{.code = "", .message = "", .status = 599}, ": \n\tstatus code: 599, request id: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.text(), c.text);
  }
}

}  // namespace
}  // namespace platform::aws
