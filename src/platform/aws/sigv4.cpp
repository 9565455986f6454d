/*
 * Turns a description of one request into its Signature Version 4 Authorization value. The request
 * is written in a canonical form, the hash of that text goes into the string to sign, and a key
 * derived from the secret signs it. The server repeats these steps on what it receives, so the
 * timestamp, query, headers and body hash given here must be those actually sent. The functions
 * keep no state between calls.
 */
#include "platform/aws/sigv4.h"

#include <algorithm>
#include <ctime>
#include <map>

#include "platform/aws/digest.h"
#include "platform/text.h"

namespace platform::aws {
namespace {

// ASCII only, whatever the locale says.
bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

/// The value trimmed of blanks and tabs at both ends, inner runs of blanks reduced to one.
std::string canonical_header_value(std::string_view value) {
  const std::size_t first = value.find_first_not_of(" \t");
  // A value of blanks alone ends here; the substr below would throw for a start of npos.
  if (first == std::string_view::npos) return std::string();
  value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    // Only spaces are merged, so "  a   b " becomes "a b", while a tab inside the value is copied
    // as it is.
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

}  // namespace

std::string amz_date(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // sizeof counts the terminating NUL: 16 characters and one more, just what strftime needs.
  char out[sizeof "YYYYMMDDTHHMMSSZ"];
  std::strftime(out, sizeof out, "%Y%m%dT%H%M%SZ", &utc);
  return out;
}

std::string uri_encode(std::string_view s) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // The unsigned type keeps both table indexes within 0 to 15 for bytes from 0x80 up. A "/" (0x2F)
  // becomes "%2F", so a whole path cannot be passed through here.
  for (unsigned char c : s) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0xf];
    }
  }
  return out;
}

std::string canonical_query(const Pairs& query) {
  Pairs encoded;
  encoded.reserve(query.size());
  for (const auto& [name, value] : query) encoded.emplace_back(uri_encode(name), uri_encode(value));
  // Sorting has to follow encoding, which can change the order: "a-" precedes "a/" as raw text,
  // but "a%2F" precedes "a-".
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [name, value] : encoded) {
    if (!out.empty()) out += '&';
    out += name + "=" + value;
  }
  return out;
}

SigningResult sign_v4(const SigningInput& in, const Credentials& creds, std::string_view region,
                      std::string_view service, std::string_view amz_date_value) {
  // Lower-cased names in order; repeated names keep their values in order, joined by ",".
  std::map<std::string, std::string> headers;
  // Set before the loop, so a Host entry in in.headers would be joined to it as a second value.
  headers["host"] = canonical_header_value(in.host);
  for (const auto& [name, value] : in.headers) {
    std::string key = text::ascii_lower(name);
    if (key == "authorization" || key == "user-agent") continue;
    // try_emplace leaves an existing entry alone, so X-A: 1 followed by x-a: 2 yields "x-a:1,2".
    auto [it, fresh] = headers.try_emplace(std::move(key), canonical_header_value(value));
    if (!fresh) it->second.append(",").append(canonical_header_value(value));
  }

  SigningResult out;
  std::string header_lines;
  for (const auto& [name, value] : headers) {
    header_lines += name + ":" + value + "\n";
    if (!out.signed_headers.empty()) out.signed_headers += ';';
    out.signed_headers += name;
  }

  // Every header line already ends in a newline; the extra one after them makes the blank line
  // that the format demands before the signed names.
  out.canonical_request = in.method + "\n" + (in.path.empty() ? "/" : in.path) + "\n" +
                          canonical_query(in.query) + "\n" + header_lines + "\n" +
                          out.signed_headers + "\n" + in.payload_sha256;

  // "20150830T123600Z" gives "20150830". The scope and the first key step must use the same day.
  const std::string_view date = amz_date_value.substr(0, 8);
  const std::string scope =
      std::string(date) + "/" + std::string(region) + "/" + std::string(service) + "/aws4_request";
  out.string_to_sign = "AWS4-HMAC-SHA256\n" + std::string(amz_date_value) + "\n" + scope + "\n" +
                       sha256_hex(out.canonical_request);

  // Each HMAC result is the raw key of the next step, in the order of the scope's parts; only the
  // final signature is written as hex.
  std::string key = hmac_sha256("AWS4" + creds.secret_access_key, date);
  key = hmac_sha256(key, region);
  key = hmac_sha256(key, service);
  key = hmac_sha256(key, "aws4_request");
  const std::string signature = text::hex(hmac_sha256(key, out.string_to_sign));

  out.authorization = "AWS4-HMAC-SHA256 Credential=" + creds.access_key_id + "/" + scope +
                      ", SignedHeaders=" + out.signed_headers + ", Signature=" + signature;
  return out;
}

}  // namespace platform::aws
