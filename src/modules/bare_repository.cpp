#include "modules/bare_repository.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "modules/commit_id.h"
#include "platform/fs.h"
#include "platform/fs_beside.h"
#include "platform/fs_dirs.h"
#include "platform/text.h"

namespace modules {

namespace {

bool exists(const std::string& path, bool as_dir) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) == as_dir);
}

/// Whether `done` succeeded; else *err says why.
bool succeeded(platform::Result<> done, std::string* err) {
  if (done) return true;
  *err = std::move(done.error().text);
  return false;
}

/// Makes `dir` and its missing parents. False with *err.
bool make_dirs(const std::string& dir, std::string* err) {
  return succeeded(platform::fs::make_dirs(dir), err);
}

bool write_file(const std::string& path, std::string_view text, std::string* err) {
  return succeeded(platform::fs::write_file(path, text), err);
}

/// The line of packed-refs that names `ref`, or empty.
std::string packed_ref(const std::string& git_dir, const std::string& ref) {
  const platform::Result<std::string> text = platform::fs::read_file(git_dir + "/packed-refs");
  if (!text) return {};
  for (std::string_view line : platform::text::split_lines(*text)) {
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos && line.substr(blank + 1) == ref) {
      return std::string(line.substr(0, blank));
    }
  }
  return {};
}

/// Moves `from` to `to` unless `to` is there already (the same object, by its name).
bool move_object(const std::string& from, const std::string& to, std::string* err) {
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return true;
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  *err = platform::text::sys_error("rename", from, errno);
  return false;
}

}  // namespace

bool is_bare_repository(const std::string& dir) {
  return exists(dir + "/HEAD", false) && exists(dir + "/config", false) &&
         exists(dir + "/objects", true) && exists(dir + "/refs", true);
}

bool make_bare_repository(const std::string& dir, bool sha256, std::string* err) {
  platform::fs::DirectoryBeside temp;
  if (platform::Result<> made = temp.make(dir); !made) {
    *err = made.error().text;
    return false;
  }
  const std::string config =
      sha256 ? "[core]\n\trepositoryformatversion = 1\n\tfilemode = true\n\tbare = true\n"
               "[extensions]\n\tobjectformat = sha256\n"
             : "[core]\n\trepositoryformatversion = 0\n\tfilemode = true\n\tbare = true\n";
  const std::string& root = temp.path();
  if (!make_dirs(root + "/refs/heads", err) || !make_dirs(root + "/refs/tags", err) ||
      !make_dirs(root + "/objects", err) ||
      !write_file(root + "/HEAD", "ref: refs/heads/main\n", err) ||
      !write_file(root + "/config", config, err)) {
    return false;
  }
  if (platform::Result<> placed = temp.commit(dir); !placed) {
    *err = placed.error().text;
    return false;
  }
  return true;
}

std::string kept_ref(const std::string& commit) {
  return "refs/kavrel/" + commit;
}

std::string head_commit(const std::string& git_dir) {
  platform::Result<std::string> read = platform::fs::read_file(git_dir + "/HEAD");
  if (!read) return {};
  std::string head = std::move(*read);
  while (!head.empty() && (head.back() == '\n' || head.back() == '\r')) head.pop_back();
  if (is_commit_id(head)) return head;
  if (head.compare(0, 5, "ref: ") != 0) return {};
  const std::string ref = head.substr(5);
  std::string id;
  if (platform::Result<std::string> loose = platform::fs::read_file(git_dir + "/" + ref)) {
    id = std::move(*loose);
    while (!id.empty() && id.back() == '\n') id.pop_back();
  } else {
    id = packed_ref(git_dir, ref);
  }
  return is_commit_id(id) ? id : std::string();
}

bool take_objects(const std::string& from_git_dir, const std::string& dir,
                  const std::string& commit, std::string* err) {
  // The boundary first: objects whose parents are missing must never look whole.
  if (const platform::Result<std::string> boundary =
          platform::fs::read_file(from_git_dir + "/shallow")) {
    std::string shallow = platform::fs::read_file(dir + "/shallow").value_or("");
    for (std::string_view line : platform::text::split_lines(*boundary)) {
      const std::string id(line);
      if (!id.empty() && ("\n" + shallow).find("\n" + id + "\n") == std::string::npos) {
        shallow += id + "\n";
      }
    }
    if (!write_file(dir + "/shallow", shallow, err)) return false;
  }
  const std::string from = from_git_dir + "/objects";
  for (const std::string& fan : platform::fs::directory_entries(from)) {
    if (fan.size() != 2) continue;
    if (!make_dirs(dir + "/objects/" + fan, err)) return false;
    for (const std::string& object : platform::fs::directory_entries(from + "/" + fan)) {
      if (!move_object(from + "/" + fan + "/" + object, dir + "/objects/" + fan + "/" + object,
                       err)) {
        return false;
      }
    }
  }
  // A pack counts once its index is there: every pack goes before any index.
  const std::string packs = from + "/pack";
  if (!make_dirs(dir + "/objects/pack", err)) return false;
  for (const char* suffix : {".pack", ".idx"}) {
    for (const std::string& name : platform::fs::directory_entries(packs)) {
      const std::size_t n = std::string(suffix).size();
      if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0 &&
          !move_object(packs + "/" + name, dir + "/objects/pack/" + name, err)) {
        return false;
      }
    }
  }
  if (!make_dirs(dir + "/refs/kavrel", err)) return false;
  return write_file(dir + "/" + kept_ref(commit), commit + "\n", err);
}

bool keeps_commit(const std::string& dir, const std::string& commit) {
  if (const platform::Result<std::string> ref =
          platform::fs::read_file(dir + "/" + kept_ref(commit))) {
    return *ref == commit + "\n";
  }
  const platform::Result<std::string> packed = platform::fs::read_file(dir + "/packed-refs");
  if (!packed) return false;
  const std::string& text = *packed;
  const std::string line = commit + " " + kept_ref(commit) + "\n";
  return text.find(line) != std::string::npos &&
         (text.find(line) == 0 || text[text.find(line) - 1] == '\n');
}

}  // namespace modules
