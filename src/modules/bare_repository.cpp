#include "modules/bare_repository.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "modules/commit_id.h"
#include "platform/fs.h"
#include "platform/fs_remove_tree.h"
#include "platform/text.h"

namespace modules {

namespace {

bool exists(const std::string& path, bool as_dir) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) == as_dir);
}

bool make_dir(const std::string& dir, std::string* err) {
  if (::mkdir(dir.c_str(), 0777) == 0) return true;
  *err = platform::text::sys_error("mkdir", dir, errno);
  return false;
}

/// The line of packed-refs that names `ref`, or empty.
std::string packed_ref(const std::string& git_dir, const std::string& ref) {
  std::string text, err;
  if (!platform::fs::read_file(git_dir + "/packed-refs", &text, &err)) return {};
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos && line.compare(blank + 1, std::string::npos, ref) == 0) {
      return line.substr(0, blank);
    }
  }
  return {};
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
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
  std::string pattern = dir + ".new-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    *err = platform::text::sys_error("mkdir", pattern, errno);
    return false;
  }
  const std::string temp = name.data();
  const std::string config =
      sha256 ? "[core]\n\trepositoryformatversion = 1\n\tfilemode = true\n\tbare = true\n"
               "[extensions]\n\tobjectformat = sha256\n"
             : "[core]\n\trepositoryformatversion = 0\n\tfilemode = true\n\tbare = true\n";
  bool ok = make_dir(temp + "/objects", err) && make_dir(temp + "/refs", err) &&
            make_dir(temp + "/refs/heads", err) && make_dir(temp + "/refs/tags", err) &&
            platform::fs::write_file(temp + "/HEAD", "ref: refs/heads/main\n", err) &&
            platform::fs::write_file(temp + "/config", config, err);
  if (ok && ::rename(temp.c_str(), dir.c_str()) != 0) {
    *err = platform::text::sys_error("rename", temp, errno);
    ok = false;
  }
  if (!ok) {
    std::string ignored;
    platform::fs::remove_tree(temp, &ignored);
  }
  return ok;
}

std::string kept_ref(const std::string& commit) {
  return "refs/kavrel/" + commit;
}

std::string head_commit(const std::string& git_dir) {
  std::string head, err;
  if (!platform::fs::read_file(git_dir + "/HEAD", &head, &err)) return {};
  while (!head.empty() && (head.back() == '\n' || head.back() == '\r')) head.pop_back();
  if (is_commit_id(head)) return head;
  if (head.compare(0, 5, "ref: ") != 0) return {};
  const std::string ref = head.substr(5);
  std::string id;
  if (platform::fs::read_file(git_dir + "/" + ref, &id, &err)) {
    while (!id.empty() && id.back() == '\n') id.pop_back();
  } else {
    id = packed_ref(git_dir, ref);
  }
  return is_commit_id(id) ? id : std::string();
}

bool take_objects(const std::string& from_git_dir, const std::string& dir,
                  const std::string& commit, std::string* err) {
  // The boundary first: objects whose parents are missing must never look whole.
  std::string shallow, boundary;
  if (platform::fs::read_file(from_git_dir + "/shallow", &boundary, err)) {
    platform::fs::read_file(dir + "/shallow", &shallow, err);
    std::size_t start = 0;
    while (start < boundary.size()) {
      std::size_t end = boundary.find('\n', start);
      if (end == std::string::npos) end = boundary.size();
      const std::string id = boundary.substr(start, end - start);
      start = end + 1;
      if (!id.empty() && ("\n" + shallow).find("\n" + id + "\n") == std::string::npos) {
        shallow += id + "\n";
      }
    }
    if (!platform::fs::write_file(dir + "/shallow", shallow, err)) return false;
  }
  const std::string from = from_git_dir + "/objects";
  for (const std::string& fan : entries(from)) {
    if (fan.size() != 2) continue;
    if (::mkdir((dir + "/objects/" + fan).c_str(), 0777) != 0 && errno != EEXIST) {
      *err = platform::text::sys_error("mkdir", dir + "/objects/" + fan, errno);
      return false;
    }
    for (const std::string& object : entries(from + "/" + fan)) {
      if (!move_object(from + "/" + fan + "/" + object, dir + "/objects/" + fan + "/" + object,
                       err)) {
        return false;
      }
    }
  }
  // A pack counts once its index is there: every pack goes before any index.
  const std::string packs = from + "/pack";
  if (::mkdir((dir + "/objects/pack").c_str(), 0777) != 0 && errno != EEXIST) {
    *err = platform::text::sys_error("mkdir", dir + "/objects/pack", errno);
    return false;
  }
  for (const char* suffix : {".pack", ".idx"}) {
    for (const std::string& name : entries(packs)) {
      const std::size_t n = std::string(suffix).size();
      if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0 &&
          !move_object(packs + "/" + name, dir + "/objects/pack/" + name, err)) {
        return false;
      }
    }
  }
  if (::mkdir((dir + "/refs/kavrel").c_str(), 0777) != 0 && errno != EEXIST) {
    *err = platform::text::sys_error("mkdir", dir + "/refs/kavrel", errno);
    return false;
  }
  return platform::fs::write_file(dir + "/" + kept_ref(commit), commit + "\n", err);
}

bool keeps_commit(const std::string& dir, const std::string& commit) {
  std::string text, err;
  if (platform::fs::read_file(dir + "/" + kept_ref(commit), &text, &err)) {
    return text == commit + "\n";
  }
  if (!platform::fs::read_file(dir + "/packed-refs", &text, &err)) return false;
  const std::string line = commit + " " + kept_ref(commit) + "\n";
  return text.find(line) != std::string::npos &&
         (text.find(line) == 0 || text[text.find(line) - 1] == '\n');
}

}  // namespace modules
