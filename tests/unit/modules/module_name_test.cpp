// Module names as folder names below the modules directory.

#include "modules/module_name.h"

#include <gtest/gtest.h>

namespace modules {
namespace {

TEST(ModuleName, OnlyNamesOfFoldersBelowTheModulesDirectoryPass) {
  const struct {
    std::string name;
    std::string why;  ///< empty for a usable name
  } cases[] = {
      {"net", ""},
      {"infra/net", ""},
      {"net.git", ""},  // a name that merely ends like a repository
      {"..x", ""},
      {".github", ""},
      {"", "it is empty"},
      {"x\ny", "it holds a line end"},
      {"x\r", "it holds a line end"},
      {".git", "it has the part \".git\""},
      {"sub/.Git", "it has the part \".Git\""},
      {".", "it has the part \".\""},
      {"sub/.", "it has the part \".\""},
      {"./sub", "it has the part \".\""},
      {"/net", "it has an empty part"},
      {"a//b", "it has an empty part"},
      {"net/", "it has an empty part"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unusable_folder_name(c.name), c.why);
  }
}

TEST(ModuleName, ParentPartsAreWholeParts) {
  for (const char* name : {"..", "../x", "a/../b", "a/.."}) EXPECT_TRUE(has_parent_part(name));
  for (const char* name : {"..x", "x..", "a/...", ".", ""}) EXPECT_FALSE(has_parent_part(name));
}

}  // namespace
}  // namespace modules
