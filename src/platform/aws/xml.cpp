/*
 * Turns the XML bodies of STS and S3 answers into plain structs, and failed answers into Error
 * values. Each parser loads the body into a pugixml document of its own, walks down from the root
 * by element names without prefixes, and copies the text out, so no result refers to the document
 * after it is gone. A body that does not parse makes a parser return false with a description.
 * Credential values absent from a parsed STS body are listed in *missing while the parser still
 * returns true, so callers have to look at both.
 */
#include "platform/aws/xml.h"

#include <pugixml.hpp>

#include "platform/aws/status_text.h"
#include "platform/text.h"

namespace platform::aws {
namespace {

constexpr std::string_view kXmlSpace = " \t\r\n";

// True for an empty view as well, since there is no other character to find.
bool blank(std::string_view s) {
  return s.find_first_not_of(kXmlSpace) == std::string_view::npos;
}

std::string trim(const std::string& s) {
  return std::string(text::trim(s));
}

/// An element's name without its namespace prefix.
std::string_view local_name(const pugi::xml_node& node) {
  // For "sts:Error" the colon is at 3 and the name is "Error". The view points into the document's
  // memory, so it must not outlive the document. A null node has an empty name.
  const std::string_view name = node.name();
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

/// The first child element called `name` (any prefix), or a null node.
pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
  // A null node has no children, so the loop ends at once and returns a null node again. That lets
  // callers nest calls, as in child(child(root, "Errors"), "Error"), without testing each step.
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && local_name(c) == name) return c;
  }
  return pugi::xml_node();
}

/// All character data directly inside `node`, text and CDATA pieces joined.
std::string text_of(const pugi::xml_node& node) {
  // The parser may split one value into several nodes: "a<![CDATA[b]]>" is two pieces and gives
  // "ab". Text inside nested elements is not taken, and a null node gives an empty string.
  std::string out;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  }
  return out;
}

/// Parses `body` into `doc`; false with the parser's description, or "EOF" for a blank body.
bool load(std::string_view body, pugi::xml_document* doc, std::string* description) {
  // Tested before parsing so that a blank body gets this fixed text and not one of pugixml's own.
  if (blank(body)) {
    *description = "EOF";
    return false;
  }
  // load_buffer works on its own copy of the bytes, so the document does not depend on `body`
  // afterwards. *description is written only on failure.
  const pugi::xml_parse_result result = doc->load_buffer(body.data(), body.size());
  if (!result) {
    *description = result.description();
    return false;
  }
  return true;
}

// Treats an absent element and an empty one alike. The text is returned untrimmed; callers trim
// where they need to. With pugixml's default options an element holding only white space has no
// text node and so counts as empty too.
std::optional<std::string> non_empty_text(const pugi::xml_node& node) {
  if (!node) return std::nullopt;
  std::string value = text_of(node);
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::string sts_request_id(const HttpResponse& answer) {
  return answer.header("x-amzn-requestid");
}

std::string s3_request_id(const HttpResponse& answer) {
  std::string id = answer.header("x-amzn-requestid");
  return id.empty() ? answer.header("x-amz-request-id") : id;
}

Error sts_answer_error(const HttpResponse& answer) {
  pugi::xml_document doc;
  std::string description;
  if (load(answer.body, &doc, &description)) {
    const pugi::xml_node root = doc.document_element();
    if (local_name(root) == "ErrorResponse") {
      pugi::xml_node error = child(root, "Error");
      // Either lookup may end in a null node. Code and Message then come out empty, but the answer
      // is still reported as an Error with its status.
      if (!error) error = child(child(root, "Errors"), "Error");
      // The id in the body wins; the header is used only when the body's id is empty after
      // trimming.
      std::string id = trim(text_of(child(root, "RequestId")));
      return Error{.code = trim(text_of(child(error, "Code"))),
                   .message = text::escape_controls(trim(text_of(child(error, "Message")))),
                   .status = answer.status,
                   .request_id = id.empty() ? sts_request_id(answer) : id};
    }
    // The root's name alone decides this case; nothing inside the element is read.
    if (local_name(root) == "ServiceUnavailableException") {
      return Error{.code = "ServiceUnavailableException",
                   .message = "service is unavailable",
                   .status = answer.status,
                   .request_id = sts_request_id(answer)};
    }
    // Replaces the description, which load left empty on success. A root of <html> gives "expected
    // element type <ErrorResponse> but have <html>".
    description = "expected element type <ErrorResponse> but have <" +
                  text::escape_controls(local_name(root)) + ">";
  }
  return Error{.code = "SerializationError",
               .message = "failed to decode query XML error response",
               .cause = description};
}

Error sts_undecodable_answer(const HttpResponse& answer, std::string description) {
  return Error{.code = "SerializationError",
               .message = "failed decoding Query response",
               .status = answer.status,
               .request_id = sts_request_id(answer),
               .cause = std::move(description)};
}

Error s3_answer_error(const HttpResponse& answer, const std::string& region) {
  // Status and request id are set first, so each return below carries them.
  Error err{.status = answer.status, .request_id = s3_request_id(answer)};
  // Decided by the status before the body is looked at, so whatever a 301 answer contains is
  // ignored.
  if (answer.status == 301) {
    err.code = "BucketRegionError";
    err.message = "incorrect region, the bucket is not in '" + region + "' region";
    return err;
  }
  if (!blank(answer.body)) {
    pugi::xml_document doc;
    std::string description;
    const pugi::xml_node root =
        load(answer.body, &doc, &description) ? doc.document_element() : pugi::xml_node();
    // A body that does not parse and one with another root end the same way; the parser's
    // description is not passed on.
    if (!root || local_name(root) != "Error") {
      err.code = "SerializationError";
      err.message = "failed to decode S3 XML error response";
      return err;
    }
    err.code = trim(text_of(child(root, "Code")));
    err.message = text::escape_controls(trim(text_of(child(root, "Message"))));
  }
  // Reached with an empty code by a blank body or by an Error element without a Code; in the
  // second case the body's message is replaced as well. For 404 the phrase "Not Found" gives the
  // code "NotFound" and the message "Not Found". An unknown status leaves both empty.
  if (err.code.empty()) {
    const std::string phrase = status_text(answer.status);
    err.code.clear();
    for (char c : phrase) {
      if (c != ' ') err.code += c;
    }
    err.message = phrase;
  }
  return err;
}

namespace {

/// The value, or empty with `name` added to *missing when there is none.
template <typename T>
T required(std::optional<T> value, const char* name, std::string* missing) {
  // Absent values are gathered rather than stopping at the first: without AccessKeyId and
  // SessionToken the list becomes "AccessKeyId, SessionToken". The T{} returned for them is only a
  // filler, so the caller has to check the list before using the output.
  if (value) return std::move(*value);
  if (!missing->empty()) *missing += ", ";
  *missing += name;
  return T{};
}

/// The three credential values of an STS answer's Credentials element.
void read_credentials(const pugi::xml_node& credentials, std::string* access_key_id,
                      std::string* secret_access_key, std::string* session_token,
                      std::string* missing) {
  *access_key_id =
      required(non_empty_text(child(credentials, "AccessKeyId")), "AccessKeyId", missing);
  *secret_access_key =
      required(non_empty_text(child(credentials, "SecretAccessKey")), "SecretAccessKey", missing);
  *session_token =
      required(non_empty_text(child(credentials, "SessionToken")), "SessionToken", missing);
}

}  // namespace

bool parse_assume_role_answer(std::string_view body, AssumeRoleOutput* out,
                              std::string* description, std::string* missing) {
  pugi::xml_document doc;
  if (!load(body, &doc, description)) return false;
  pugi::xml_node result = doc.document_element();
  // The values are normally inside a result element under the root; if there is none, the root
  // itself is searched.
  if (pugi::xml_node wrapped = child(result, "AssumeRoleResult")) result = wrapped;
  // required only appends, so names left from an earlier use of the string must go first. When
  // load fails, the list is not touched.
  missing->clear();
  // Without a Credentials element the node is null and all three names are listed.
  read_credentials(child(result, "Credentials"), &out->access_key_id, &out->secret_access_key,
                   &out->session_token, missing);
  out->assumed_role_arn =
      non_empty_text(child(child(result, "AssumedRoleUser"), "Arn")).value_or("");
  // The expiration is optional here: an absent or unreadable stamp leaves it unset and is not
  // added to *missing.
  out->expiration.reset();
  if (auto stamp = non_empty_text(child(child(result, "Credentials"), "Expiration"))) {
    out->expiration = parse_utc_timestamp(trim(*stamp));
  }
  return true;
}

bool parse_session_token_answer(std::string_view body, SessionTokenOutput* out,
                                std::string* description, std::string* missing) {
  pugi::xml_document doc;
  if (!load(body, &doc, description)) return false;
  pugi::xml_node result = doc.document_element();
  if (pugi::xml_node wrapped = child(result, "GetSessionTokenResult")) result = wrapped;
  const pugi::xml_node credentials = child(result, "Credentials");
  missing->clear();
  read_credentials(credentials, &out->access_key_id, &out->secret_access_key, &out->session_token,
                   missing);
  std::optional<std::chrono::system_clock::time_point> expiration;
  if (auto stamp = non_empty_text(child(credentials, "Expiration"))) {
    expiration = parse_utc_timestamp(trim(*stamp));
  }
  // Unlike in an AssumeRole answer, an absent stamp and one that parse_utc_timestamp refuses both
  // count as missing. The name comes after those of the credentials.
  out->expiration = required(expiration, "Expiration", missing);
  return true;
}

bool parse_caller_identity_answer(std::string_view body, CallerIdentity* out,
                                  std::string* description) {
  pugi::xml_document doc;
  if (!load(body, &doc, description)) return false;
  pugi::xml_node result = doc.document_element();
  if (pugi::xml_node wrapped = child(result, "GetCallerIdentityResult")) result = wrapped;
  // An absent element and an empty one both give an empty string, so the caller cannot tell them
  // apart.
  auto trimmed = [&](const char* name) -> std::string {
    auto value = non_empty_text(child(result, name));
    return value ? std::string(trim(*value)) : std::string();
  };
  out->account = trimmed("Account");
  out->arn = trimmed("Arn");
  out->user_id = trimmed("UserId");
  return true;
}

bool parse_list_buckets_answer(std::string_view body, ListBucketsPage* page,
                               std::string* description) {
  pugi::xml_document doc;
  if (!load(body, &doc, description)) return false;
  *page = ListBucketsPage();
  const pugi::xml_node root = doc.document_element();
  const pugi::xml_node buckets = child(root, "Buckets");
  // Without a Buckets element the loop does not run, and the page is a valid one with no names.
  for (pugi::xml_node b = buckets.first_child(); b; b = b.next_sibling()) {
    if (b.type() != pugi::node_element || local_name(b) != "Bucket") continue;
    // A Bucket without a Name is skipped. Names are kept exactly as written, without trimming.
    if (const pugi::xml_node name = child(b, "Name")) page->names.push_back(text_of(name));
  }
  // An empty token becomes nullopt, so the last page looks the same whether the element is empty
  // or absent.
  page->continuation_token = non_empty_text(child(root, "ContinuationToken"));
  return true;
}

bool parse_versioning_answer(std::string_view body, std::optional<std::string>* status,
                             std::string* description) {
  pugi::xml_document doc;
  if (!load(body, &doc, description)) return false;
  // An absent Status gives nullopt, but an empty one gives an empty string, as non_empty_text is
  // not used here.
  const pugi::xml_node node = child(doc.document_element(), "Status");
  *status = node ? std::optional<std::string>(text_of(node)) : std::nullopt;
  return true;
}

}  // namespace platform::aws
