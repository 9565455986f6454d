#include "platform/url_userinfo.h"

#include <gtest/gtest.h>

namespace platform::url {
namespace {

TEST(WithoutUserinfo, HidesUserAndPasswordWhateverTheyHold) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://user:pass@proxy:3128", "http://***@proxy:3128"},
      {"user:pass@proxy:3128", "***@proxy:3128"},
      {"http://proxy:3128/a@b", "http://proxy:3128/a@b"},
      {"http://proxy:3128", "http://proxy:3128"},
      {"https://u%40x:p@ss@host/", "https://***@host/"},
      {"http://token@host/x", "http://***@host/x"},
      {"http://bob:pa/ss@host:1/p", "http://***@host:1/p"},
      {"http://bob:pa?ss@host", "http://***@host"},
      {"http://bob:pa#ss@host", "http://***@host"},
      {"http://bob:p/s@s@host/x@y", "http://***@host/x@y"},
      {"https://git.example:8443/a@b", "https://git.example:8443/a@b"},
      {"http://git.example:x/a@b", "http://***@b"},  // shown less, never more
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(without_userinfo(url), shown) << url;
}

TEST(HideUserinfo, NoPieceOfThePasswordStaysInAText) {
  const struct {
    const char* text;
    const char* url;
    const char* shown;
  } cases[] = {
      {"Unsupported proxy syntax in 'http://bob:Hunter2Secret@127.0.0.1:99999'",
       "http://bob:Hunter2Secret@127.0.0.1:99999",
       "Unsupported proxy syntax in 'http://***@127.0.0.1:99999'"},
      {"Port number was not a decimal number: pa/ss@h", "http://bob:pa/ss@h",
       "Port number was not a decimal number: ***@h"},
      {"auth for p@ss#1 failed", "http://bob:p%40ss%231@h", "auth for *** failed"},
      {"no user information here", "http://host:1", "no user information here"},
      {"token abc", "https://abc@host/", "token ***"},
  };
  for (const auto& c : cases) EXPECT_EQ(hide_userinfo(c.text, c.url), c.shown) << c.text;
}

}  // namespace
}  // namespace platform::url
