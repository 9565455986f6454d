// Decoding a mapping of names to records (the module list).

#include <gtest/gtest.h>

#include <map>

#include "records.h"

namespace yaml_test {
namespace {

using Modules = std::map<std::string, Module>;

// Turns the result into one string, empty on success, so a case can compare the outcome and the
// map separately. After unmarshal errors `out` still holds the entries that did decode.
std::string decode_modules(std::string_view text, Modules* out) {
  out->clear();
  std::function<Record(Module&)> bind_module = [](Module& m) { return bind(m); };
  const platform::Result<> decoded =
      platform::yaml::decode_map<Module>(text, "map[string]sample.Module", bind_module, out);
  return decoded ? std::string() : decoded.error().text;
}

// Builds the expected message for collected errors: the header, then each item on its own line
// indented by two spaces. The order of the items matters.
std::string items(std::initializer_list<std::string> lines) {
  std::string text = "yaml: unmarshal errors:";
  for (const auto& l : lines) text += "\n  " + l;
  return text;
}

struct MapCase {
  std::string input;
  Modules want;
  std::string error;
};

TEST(YamlDecodeMap, Terrafiles) {
  // A null value makes an entry with empty fields, while a value of the wrong kind leaves its name
  // out of the map. A bad field inside a record costs only that field. A repeated name starts from
  // an empty record: {source: x, version: 1} followed by {source: y} ends with no version. A merge
  // obeys the same rule, so the merged `base` replaces the anchored one.
  const MapCase cases[] = {
      {"vpc:\n  source: git@host:vpc.git\n  version: v1.0\necs:\n  source: \"/srv/ecs\"\n"
       "  extra: 1\n",
       {{"vpc", {"git@host:vpc.git", "v1.0"}}, {"ecs", {"/srv/ecs", ""}}},
       ""},
      {"", {}, ""},
      {"# nothing\n", {}, ""},
      {"null\n", {}, ""},
      {"mod:\nother: ~\n", {{"mod", {}}, {"other", {}}}, ""},
      {"a: x\nb: {source: s}\nc: [1]\nd: \"\"\n",
       {{"b", {"s", ""}}},
       items({"line 1: cannot unmarshal !!str `x` into sample.Module",
              "line 3: cannot unmarshal !!seq into sample.Module",
              "line 4: cannot unmarshal !!str `` into sample.Module"})},
      {"a: {source: x, version: 1}\na: {source: y}\n", {{"a", {"y", ""}}}, ""},
      {"1: {source: s}\n~: {version: v}\n[k]: {source: t}\n",
       {{"1", {"s", ""}}, {"", {"", "v"}}},
       items({"line 3: cannot unmarshal !!seq into string"})},
      {"a: {source: [x], version: 2}\n",
       {{"a", {"", "2"}}},
       items({"line 1: cannot unmarshal !!seq into string"})},
      {"base: &b {source: s}\n<<: {m: *b, base: {version: v}}\nn: *b\n",
       {{"base", {"", "v"}}, {"m", {"s", ""}}, {"n", {"s", ""}}},
       ""},
      {"a:\n  <<: {source: s, version: v}\n  version: w\n", {{"a", {"s", "w"}}}, ""},
      {"x: &s text\na: *s\n",
       {},
       items({"line 1: cannot unmarshal !!str `text` into sample.Module",
              "line 1: cannot unmarshal !!str `text` into sample.Module"})},
      {"- a\n", {}, items({"line 1: cannot unmarshal !!seq into map[string]sample.Module"})},
      {"word\n",
       {},
       items({"line 1: cannot unmarshal !!str `word` into map[string]sample.Module"})},
      {"a: !!int x\n", {}, "yaml: cannot decode !!str `x` as a !!int"},
      {"a: {source: [\n", {}, "yaml: line 1: did not find expected node content"},
      {"&t {<<: *t}\n", {}, "yaml: anchor 't' value contains itself"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Modules got;
    EXPECT_EQ(decode_modules(c.input, &got), c.error);
    EXPECT_EQ(got, c.want);
  }
}

TEST(YamlDecodeMap, CallbacksSeeEachEntryByName) {
  // `current` is the single record that both callbacks share: bind_entry prepares it for a name,
  // decoding fills it, and keep reads it before the next name is bound.
  std::vector<std::string> bound, kept;
  Module current;
  std::function<Record(const std::string&)> bind_entry = [&](const std::string& name) {
    bound.push_back(name);
    // The record is reused for every entry, so it is reset here to keep one entry's source from
    // showing up under the next name.
    current = Module{};
    return bind(current);
  };
  std::function<void(const std::string&)> keep = [&](const std::string& name) {
    kept.push_back(name + "=" + current.source);
  };
  // The source 1 is taken as the text "1", and the misfit at `b` does not stop `c` from being
  // decoded.
  EXPECT_EQ(platform::yaml::decode_map("a: {source: 1}\nb: 2\nc:\n", "M", bind_entry, keep),
            platform::fail(items({"line 2: cannot unmarshal !!int `2` into sample.Module"})));
  // `b` is bound before its value is found not to fit, so a bind alone does not mean that the
  // entry is kept.
  EXPECT_EQ(bound, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(kept, (std::vector<std::string>{"a=1", "c="}));
}

}  // namespace
}  // namespace yaml_test
