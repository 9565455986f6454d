/*
 * Reads and writes the lock that sits beside the Terrafile, a YAML map from module name to source,
 * version and commit. Reading refuses a doubtful file with an error text rather than dropping
 * entries, so a lock that read_module_lock() returns has a well-formed commit id in each entry.
 * lock_record() serves both directions, which keeps the keys read and written the same.
 */
#include "modules/module_lock.h"

#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include "modules/commit_id.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/yaml/decode.h"
#include "platform/yaml/encode.h"
#include "platform/yaml/repeated_key.h"

namespace modules {

namespace {

constexpr const char* kLockName = "Terrafile.lock";

platform::yaml::Record lock_record(LockEntry& e) {
  platform::yaml::Record r("tf_helper.LockEntry");
  r.text("source", &e.source).text("version", &e.version).text("commit", &e.commit);
  return r;
}

}  // namespace

// "/p/Terrafile" has its last slash at 2, so the first 3 characters are kept, giving
// "/p/Terrafile.lock"; a bare "Terrafile" gives "Terrafile.lock".
std::string lock_path_for(const std::string& terrafile) {
  const std::size_t slash = terrafile.find_last_of('/');
  return slash == std::string::npos ? kLockName : terrafile.substr(0, slash + 1) + kLockName;
}

platform::Result<ModuleLock> read_module_lock(const std::string& path) {
  ModuleLock lock;
  struct stat st;
  // Only ENOENT counts as no lock yet. lstat does not follow links, so a link whose target is gone
  // goes on to read_file() instead of passing for an empty lock.
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return lock;
  platform::Result<std::string> read = platform::fs::read_file(path);
  if (!read) {
    return platform::fail("Failed to read " + path + ": " + read.error().text + ". Aborting.");
  }
  const std::function<platform::yaml::Record(LockEntry&)> bind = lock_record;
  if (platform::Result<> decoded = platform::yaml::decode_map<LockEntry>(
          *read, "map[string]tf_helper.LockEntry", bind, &lock);
      !decoded) {
    return platform::fail(
        "Failed to parse " + path + " yaml: " + decoded.error().text +
        "\nFix the file or delete it (every module is then resolved again). Aborting.");
  }
  // The tool writes each key once: a second one (which decoding would let win) was added by hand.
  if (const auto repeated = platform::yaml::first_repeated_key(*read)) {
    return platform::fail(
        path + ": line " + std::to_string(repeated->line) + ": the key " +
        platform::text::quote(repeated->key) +
        " is given twice. Fix the file or delete it (every module is then resolved again). "
        "Aborting.");
  }
  for (const auto& [name, entry] : lock) {
    if (!is_commit_id(entry.commit)) {
      return platform::fail(
          path + ": the entry of module " + platform::text::quote(name) +
          (entry.commit.empty() ? " has no commit"
                                : " has commit " + platform::text::quote(entry.commit) +
                                      ", which is not 40 or 64 lower-case hex digits") +
          ". Delete the entry (the module is then resolved again) or restore it. Aborting.");
    }
  }
  return lock;
}

platform::Result<std::string> encode_module_lock(const ModuleLock& lock) {
  // lock_record() takes a non-const entry, hence the copy; it must live until encode_map()
  // returns, as the records were given pointers into it.
  ModuleLock copy = lock;
  std::map<std::string, platform::yaml::Record> records;
  for (auto& [name, entry] : copy) records.emplace(name, lock_record(entry));
  return platform::yaml::encode_map(records);
}

}  // namespace modules
