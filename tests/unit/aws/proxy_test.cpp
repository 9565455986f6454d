// The proxy choice from the standard variables, no_proxy matching and the shown form of a URL.

#include "platform/aws/proxy.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace platform::aws {
namespace {

TEST(NoProxy, Entries) {
  const struct {
    const char* list;
    const char* host;
    bool named;
  } cases[] = {
      {"*", "s3.eu-west-1.amazonaws.com", true},
      {"localhost, *", "sts.amazonaws.com", true},
      {"amazonaws.com", "s3.eu-west-1.amazonaws.com", true},
      {".amazonaws.com", "s3.eu-west-1.amazonaws.com", true},
      {"AmazonAWS.com", "s3.eu-west-1.amazonaws.com", true},
      {"amazonaws.com", "amazonaws.com", true},
      {"azonaws.com", "s3.amazonaws.com", false},
      {"example.com s3.amazonaws.com", "s3.amazonaws.com", true},
      {"example.com,,", "s3.amazonaws.com", false},
      {"", "s3.amazonaws.com", false},
      {"10.0.0.0/8", "10.1.2.3", true},
      {"10.0.0.0/8", "11.1.2.3", false},
      {"10.1.2.3", "10.1.2.3", true},
      {"192.168.0.0/23", "192.168.1.200", true},
      {"192.168.0.0/23", "192.168.2.1", false},
      {"fd00::/8", "fd12::1", true},
      {"[::1]", "::1", true},
      {"10.0.0.0/8", "s3.amazonaws.com", false},
      {"10.0.0.0/99", "10.1.2.3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host);
    EXPECT_EQ(no_proxy_names(c.list, c.host), c.named);
  }
}

TEST(ProxyFor, StandardVariables) {
  const struct {
    std::vector<std::pair<const char*, const char*>> env;
    const char* url;
    const char* proxy;
  } cases[] = {
      {{}, "https://s3.eu-west-1.amazonaws.com/", ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}},
       "https://s3.eu-west-1.amazonaws.com/",
       "http://proxy:3128"},
      {{{"https_proxy", "http://low:1"}, {"HTTPS_PROXY", "http://up:2"}},
       "https://s3.amazonaws.com/",
       "http://low:1"},
      {{{"HTTPS_PROXY", "http://proxy:3128"}}, "http://s3.amazonaws.com/", ""},
      {{{"HTTP_PROXY", "http://proxy:3128"}}, "http://s3.amazonaws.com/", ""},
      {{{"http_proxy", "http://proxy:3128"}}, "http://s3.amazonaws.com/", "http://proxy:3128"},
      {{{"ALL_PROXY", "socks5://proxy:1080"}}, "https://sts.amazonaws.com/", "socks5://proxy:1080"},
      {{{"HTTPS_PROXY", "http://proxy:3128"}, {"NO_PROXY", "*"}}, "https://s3.amazonaws.com/", ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}, {"no_proxy", "amazonaws.com"}},
       "https://s3.eu-west-1.amazonaws.com/",
       ""},
      {{{"HTTPS_PROXY", "http://proxy:3128"}, {"NO_PROXY", "example.com"}},
       "https://s3.amazonaws.com:443/",
       "http://proxy:3128"},
      {{{"http_proxy", "http://proxy:3128"}}, "http://127.0.0.1:9000/", ""},
      {{{"http_proxy", "http://proxy:3128"}}, "http://localhost:9000/", ""},
      {{{"http_proxy", "http://proxy:3128"}}, "http://[::1]:9000/", ""},
      {{{"http_proxy", "http://proxy:3128"}}, "http://127.0.0.2:9000/", ""},
      {{{"http_proxy", "http://proxy:3128"}}, "http://127.255.255.254/", ""},
      {{{"http_proxy", "http://proxy:3128"}}, "http://128.0.0.1/", "http://proxy:3128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    test_support::ScopedEnv env;
    testing::clear_aws_env(&env);
    for (const char* name : {"no_proxy", "NO_PROXY"}) env.unset(name);
    for (const auto& [name, value] : c.env) env.set(name, value);
    EXPECT_EQ(proxy_for(c.url), c.proxy);
  }
}

}  // namespace
}  // namespace platform::aws
