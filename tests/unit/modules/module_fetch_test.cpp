// The module fetch's own refusals, each the one line that ends the run, before anything changes.

#include "modules/module_fetch.h"

#include <gtest/gtest.h>

#include "captured_output.h"
#include "modules/fetch_safety.h"
#include "modules/module_record.h"
#include "platform/yaml/decode.h"
#include "scoped_cwd.h"

namespace modules {
namespace {

/// A fetch from `dir`/p/env (the working directory) of the Terrafile in `dir`/p, into `setting`.
ModuleFetch fetch_in(const test_support::TempDir& dir, const std::string& setting) {
  ModuleFetch fetch;
  fetch.terrafile = dir.file("p/Terrafile");
  fetch.modules_dir = "../" + setting;
  fetch.modules_dir_setting = setting;
  fetch.working_directory = dir.file("p/env");
  fetch.project_root = dir.file("p");
  return fetch;
}

TEST(ModuleFetch, RefusalsComeBeforeAnythingIsRemoved) {
  const struct {
    std::string setting;
    std::string terrafile;
    std::string line;
  } cases[] = {
      {"modules", "", ""},  // read as ModuleFetch below: the Terrafile is missing
      {"modules", "- a\n",
       "[ERROR] Failed to parse Terrafile yaml: yaml: unmarshal errors:\n  line 1: cannot "
       "unmarshal !!seq into map[string]tf_helper.Module"},
      {"", "{}\n",
       "[ERROR] The tf_modules_dir setting is empty, so the modules directory would be a parent of "
       "the working directory. Set it with -c. Aborting."},
      {"../..", "{}\n",
       "[ERROR] The modules directory \"../../..\" is the working directory or one of its parents "
       "and will not be removed. Check tf_modules_dir and levels in your settings (-c). Aborting."},
      {"a/../../x", "{}\n",
       "[ERROR] The tf_modules_dir setting \"a/../../x\" contains \"..\"; it must name a directory "
       "inside the project. Set it with -c. Aborting."},
      {"modules", "evil:\n  source: --upload-pack=x\n",
       "[ERROR] Module \"evil\" has a source beginning with \"-\", which git would read as an "
       "option: \"--upload-pack=x\". Aborting."},
      {"modules", "../up:\n  source: x\n",
       "[ERROR] Module name \"../up\" contains \"..\" and would be cloned outside the modules "
       "directory. Aborting."},
      {"modules", "\"a\\nb\":\n  source: x\n",
       "[ERROR] Module name \"a\\nb\" cannot be a folder name: it holds a line end. Aborting."},
      {"modules", "sub/.git:\n  source: x\n",
       "[ERROR] Module name \"sub/.git\" cannot be a folder name: it has the part \".git\". "
       "Aborting."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting + " / " + c.terrafile);
    test_support::TempDir dir;
    modules_test::CapturedOutput captured(dir);
    dir.make_dir("p/env");
    dir.write("p/modules/keep", "keep\n");
    if (!c.terrafile.empty()) dir.write("p/Terrafile", c.terrafile);
    modules_test::ScopedCwd cwd(dir.file("p/env"));
    for (bool locked : {false, true}) {
      ModuleFetch fetch = fetch_in(dir, c.setting);
      fetch.locked = locked;
      platform::Result<> fetched = fetch_modules(fetch);
      ASSERT_FALSE(fetched);
      const std::string line = c.terrafile.empty()
                                   ? "[ERROR] File does not exist or not accessible:  open " +
                                         dir.file("p/Terrafile") + ": no such file or directory\n"
                                   : c.line;
      EXPECT_EQ(fetched.error().text, line);
      EXPECT_EQ(captured.log(), "");
      EXPECT_EQ(test_support::read_file(dir.file("p/modules/keep")), "keep\n");
    }
  }
}

TEST(ModuleRecord, TheTerrafileBindsSourceAndVersionOnly) {
  ModuleMap modules;
  const std::function<platform::yaml::Record(Module&)> bind = module_record;
  ASSERT_TRUE(platform::yaml::decode_map<Module>(
      "net:\n  source: /s/net.git\n  version: v1\n  ref: x\nbare:\n", kTerrafileTypeName, bind,
      &modules));
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules["net"].source, "/s/net.git");
  EXPECT_EQ(modules["net"].version, "v1");
  EXPECT_EQ(modules["bare"].source, "");  // a module written as null: empty source and version
  EXPECT_EQ(modules["bare"].version, "");
}

TEST(FetchSafety, TrailingSlashesGoSoThatALinkIsRemovedAsALink) {
  EXPECT_EQ(without_trailing_slashes("../modules//"), "../modules");
  EXPECT_EQ(without_trailing_slashes("/"), "/");
  EXPECT_EQ(without_trailing_slashes("modules"), "modules");
}

}  // namespace
}  // namespace modules
