/*
 * Checks the file system helpers: lexical path cleaning, the working directory, whole-file reads
 * and writes, path relations and raw descriptor writes. Tests that touch the disk mostly use the
 * FsTest fixture, which gives each a temp directory and returns to the old working directory
 * afterwards. Process-wide settings such as the umask, file size limit and signal handlers are
 * changed only around the call under test. Where a pipe or FIFO is involved, a second thread
 * serves the other end, since one thread doing both could block for ever.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace platform::fs {
namespace {

struct CleanCase {
  const char* path;
  const char* clean;
};

const CleanCase kCleanCases[] = {
    // already clean
    {"abc", "abc"},
    {"abc/def", "abc/def"},
    {"a/b/c", "a/b/c"},
    {".", "."},
    {"..", ".."},
    {"../..", "../.."},
    {"../../abc", "../../abc"},
    {"/abc", "/abc"},
    {"/", "/"},
    // empty
    {"", "."},
    // a trailing slash goes
    {"abc/", "abc"},
    {"abc/def/", "abc/def"},
    {"a/b/c/", "a/b/c"},
    {"./", "."},
    {"../", ".."},
    {"../../", "../.."},
    {"/abc/", "/abc"},
    // runs of slashes become one
    {"abc//def//ghi", "abc/def/ghi"},
    {"//abc", "/abc"},
    {"///abc", "/abc"},
    {"//abc//", "/abc"},
    {"abc//", "abc"},
    {"/home/u//.kavrel.yaml", "/home/u/.kavrel.yaml"},
    // "." elements go
    {"abc/./def", "abc/def"},
    {"/./abc/def", "/abc/def"},
    {"abc/.", "abc"},
    // NAME/.. pairs go
    {"abc/def/ghi/../jkl", "abc/def/jkl"},
    {"abc/def/../ghi/../jkl", "abc/jkl"},
    {"abc/def/..", "abc"},
    {"abc/def/../..", "."},
    {"/abc/def/../..", "/"},
    {"abc/def/../../..", ".."},
    {"/abc/def/../../..", "/"},
    {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
    {"/../abc", "/abc"},
    {"/..", "/"},
    // combinations
    {"abc/./../def", "def"},
    {"abc//./../def", "def"},
    {"abc/../../././../def", "../../def"},
    // names that only look like dots
    {"...", "..."},
    {"a/.../b", "a/.../b"},
    {"..a/.b", "..a/.b"},
    {"/srv/shop-dev/staging/../../project.yaml", "/srv/project.yaml"},
};

// Cleaning a second time must change nothing. A longer row,
// "abc/def/../../../ghi/jkl/../../../mno": two ".." remove def and abc, the third has nothing to
// remove and stays; ghi and jkl go the same way and leave another "..", which gives "../../mno".
TEST(CleanPathTest, CleansLexically) {
  for (const CleanCase& c : kCleanCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(clean_path(c.path), c.clean);
    EXPECT_EQ(clean_path(clean_path(c.path)), c.clean);
  }
}

/// A fresh temp directory per test; the working directory and $PWD are restored afterwards.
class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A descriptor rather than a path, so the way back works however the test changes $PWD or the
    // directories around it.
    saved_cwd_.reset(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(saved_cwd_.valid());
  }

  // Back in the old working directory before the temp directory goes.
  void TearDown() override { EXPECT_EQ(::fchdir(saved_cwd_.get()), 0); }

  std::string path(const std::string& name) const { return dir_.file(name); }

  // A failed ASSERT here returns from this helper only; the test records the failure but runs on.
  void make_dir(const std::string& name) const { ASSERT_EQ(::mkdir(path(name).c_str(), 0755), 0); }

  /// The names in the temp dir, sorted.
  std::vector<std::string> entries() const { return directory_entries(dir_.path()); }

  /// The physical path of the temp dir (it may itself sit below a symbolic link).
  std::string real_dir() const { return real_path(dir_.path()); }

  // Members are destroyed after TearDown has run, in reverse order, so the temp directory is the
  // last of the three to go.
  test_support::TempDir dir_;
  test_support::ScopedEnv env_;
  UniqueFd saved_cwd_;
};

// $PWD is used only when it is absolute and leads to the current directory, and is then returned
// byte for byte. In the other cases the physical path is the answer, with links resolved.
TEST_F(FsTest, WorkingDirectoryIsPwdWhenItNamesTheSameDirectory) {
  make_dir("real");
  make_dir("real/sub");
  ASSERT_EQ(::symlink("real", path("link").c_str()), 0);
  ASSERT_EQ(::chdir(path("real/sub").c_str()), 0);
  // Built on real_dir(), because the temp directory may itself lie below a link that the physical
  // path would not show.
  const std::string physical = real_dir() + "/real/sub";

  struct Case {
    std::optional<std::string> pwd;
    std::string expected;
  };
  const Case cases[] = {
      {path("link/sub"), path("link/sub")},                // symbolic link kept
      {path("link//sub/"), path("link//sub/")},            // byte for byte
      {path("link/sub/../sub"), path("link/sub/../sub")},  // ".." kept
      {path("real"), physical},                            // another directory
      {"link/sub", physical},                              // not absolute
      {path("missing"), physical},
      {"", physical},
      {std::nullopt, physical},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pwd.value_or("(unset)"));
    env_.assign("PWD", c.pwd);
    const platform::Result<std::string> wd = working_directory();
    ASSERT_TRUE(wd) << wd.error().text;
    EXPECT_EQ(*wd, c.expected);
  }
}

// $PWD names the removed directory too, so it cannot stand in for the lost one. A relative path
// then has nothing to be joined to and gives "", while an absolute one needs no working directory
// and is still cleaned.
TEST_F(FsTest, RemovedWorkingDirectoryFailsWithGetwdText) {
  make_dir("gone");
  ASSERT_EQ(::chdir(path("gone").c_str()), 0);
  ASSERT_EQ(::rmdir(path("gone").c_str()), 0);
  env_.set("PWD", path("gone"));
  const platform::Result<std::string> wd = working_directory();
  ASSERT_FALSE(wd);
  EXPECT_EQ(wd.error().text, "getwd: no such file or directory");
  EXPECT_EQ(absolute_path("project.yaml"), "");
  EXPECT_EQ(absolute_path("/etc//hosts/"), "/etc/hosts");
}

// The link name "tree" has to survive in the results: ".." is resolved on the text of $PWD, so
// "../../project.yaml" from tree/shop-dev/staging/ is tree/project.yaml and not proj/project.yaml.
// The trailing slash in $PWD disappears in the cleaning.
TEST_F(FsTest, AbsolutePathJoinsToTheLogicalWorkingDirectory) {
  make_dir("proj");
  make_dir("proj/shop-dev");
  make_dir("proj/shop-dev/staging");
  ASSERT_EQ(::symlink("proj", path("tree").c_str()), 0);
  ASSERT_EQ(::chdir(path("tree/shop-dev/staging").c_str()), 0);
  env_.set("PWD", path("tree/shop-dev/staging/"));

  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"../../project.yaml", path("tree/project.yaml")},
      {"./plans//plan.tfplan", path("tree/shop-dev/staging/plans/plan.tfplan")},
      {"", path("tree/shop-dev/staging")},
      {".", path("tree/shop-dev/staging")},
      {"../../../../../../../../../..", "/"},
      {"/home/u//.kavrel.yaml", "/home/u/.kavrel.yaml"},
      {"/a/b/../c/.", "/a/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(absolute_path(c.input), c.expected);
  }
}

TEST_F(FsTest, WriteThenReadGivesTheSameBytes) {
  std::string big(200000, 'x');
  // Steps of 7 modulo 256 reach each byte value, zero included, so content treated as a C string
  // or as text would not come back whole.
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i % 256);
  // The explicit length 4 keeps the bytes after the NUL, where the literal alone would end at "a".
  const std::string contents[] = {"", std::string("a\0b\n", 4), big};
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.size());
    ASSERT_TRUE(write_file(path("f"), content));
    EXPECT_EQ(read_file(path("f")), content);
  }
}

TEST_F(FsTest, WriteCreatesWithMode0600UnderTheUmaskAndKeepsAnExistingMode) {
  struct Case {
    mode_t umask;
    mode_t expected;
  };
  // The file starts from 0600 and the umask clears bits from that: 022 and 077 touch none of them,
  // while 0277 takes the owner's write bit and leaves 0400. The write still succeeds, since
  // permissions are checked at open and not at each write.
  const Case cases[] = {{022, 0600}, {077, 0600}, {0277, 0400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.umask);
    ::unlink(path("new").c_str());
    // Restored straight after the call and before the ASSERT, which would otherwise leave the test
    // with the changed umask still in force.
    mode_t old = ::umask(c.umask);
    const Result<> written = write_file(path("new"), "x");
    ::umask(old);
    ASSERT_TRUE(written) << written.error().text;
    struct stat st;
    ASSERT_EQ(::stat(path("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }

  // The second content is shorter than the first, so a write that did not drop the old tail would
  // show here.
  ASSERT_TRUE(write_file(path("old"), "a long first content"));
  ASSERT_EQ(::chmod(path("old").c_str(), 0644), 0);
  ASSERT_TRUE(write_file(path("old"), "short"));
  struct stat st;
  ASSERT_EQ(::stat(path("old").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(read_file(path("old")), "short");
}

TEST_F(FsTest, WriteReplacesWholeOrNotAtAllAndKeepsALink) {
  ASSERT_TRUE(write_file(path("settings"), "old settings\n"));
  ASSERT_EQ(::chmod(path("settings").c_str(), 0640), 0);

  // A write that cannot finish (here the file size limit, as a full disk would) keeps the old
  // file and leaves nothing else behind.
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered, so it can be raised again without privileges. The new content
  // has 21 bytes and cannot fit in 4.
  small.rlim_cur = 4;
  // Going past the limit raises SIGXFSZ, which kills the process by default. When ignored, the
  // write fails with an error that can be reported.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Result<> written = write_file(path("settings"), "new settings, longer\n");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(written, fail("write " + path("settings") + ": file too large"));
  EXPECT_EQ(read_file(path("settings")), "old settings\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"settings"});

  // A link stays a link; its target is replaced, with the target's mode.
  ASSERT_EQ(::symlink(path("settings").c_str(), path("link").c_str()), 0);
  ASSERT_TRUE(write_file(path("link"), "through the link\n"));
  struct stat st;
  ASSERT_EQ(::lstat(path("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(path("settings").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(path("settings")), "through the link\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"link", "settings"}));
}

TEST_F(FsTest, FailuresNameTheOperationAndThePathAsGiven) {
  make_dir("d");
  ASSERT_TRUE(write_file(path("file"), "x"));
  ASSERT_TRUE(write_file(path("big"), ""));
  // Extends the empty file to one byte over the limit without writing any data, so the large size
  // costs almost no disk space.
  ASSERT_EQ(::truncate(path("big").c_str(), kReadFileLimit + 1), 0);

  struct Case {
    std::string name;
    bool write;
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"read missing", false, path("missing"),
       "open " + path("missing") + ": no such file or directory"},
      {"read empty path", false, "", "open : no such file or directory"},
      {"read directory", false, path("d"), "read " + path("d") + ": is a directory"},
      {"read too large", false, path("big"),
       "read " + path("big") + ": file too large (more than 4 MiB)"},
      {"read endless device", false, "/dev/zero", "read /dev/zero: is a device, not a file"},
      {"read below a file", false, path("file/x"), "open " + path("file/x") + ": not a directory"},
      {"read unclean path", false, dir_.path() + "//missing",
       "open " + dir_.path() + "//missing: no such file or directory"},
      {"write directory", true, path("d"), "open " + path("d") + ": is a directory"},
      {"write missing parent", true, path("none/f"),
       "open " + path("none/f") + ": no such file or directory"},
      {"write empty path", true, "", "open : no such file or directory"},
      {"write full device", true, "/dev/full", "write /dev/full: no space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The helpers return different Result types, so each branch takes the error out first. Each
    // row must fail, as there is no error to take from a success.
    const Error e = c.write ? write_file(c.path, "data").error() : read_file(c.path).error();
    EXPECT_EQ(e.text, c.expected);
  }
}

TEST_F(FsTest, ReadsUpToTheLimitFromFilesAndPipes) {
  // Exactly the limit is still accepted; one byte more is refused, as the pipe loop below and the
  // "read too large" row show.
  ASSERT_TRUE(write_file(path("limit"), std::string(kReadFileLimit, 'x')));
  EXPECT_EQ(read_file(path("limit")).value_or("").size(), kReadFileLimit);

  // A pipe has no size to check beforehand: the limit holds as it is read.
  for (std::size_t size : {kReadFileLimit, kReadFileLimit + 1}) {
    SCOPED_TRACE(size);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd read_end(fds[0]), write_end(fds[1]);
    // The data is far larger than a pipe holds, so the writer needs its own thread. It closes the
    // write end itself: until that is done the reader sees no end of file.
    std::thread writer([&] {
      write_all(write_end.get(), std::string(size, 'p'));
      write_end.reset();
    });
    // This path opens the pipe by name, so read_file can be used on it like on a file.
    std::string name = "/proc/self/fd/" + std::to_string(read_end.get());
    const Result<std::string> back = read_file(name);
    // Closed before the join, so that a writer still blocked on a full pipe is woken instead of
    // being waited for without end.
    read_end.reset();
    writer.join();
    if (size == kReadFileLimit) {
      EXPECT_EQ(back.value_or("").size(), size);
    } else {
      EXPECT_EQ(back, fail("read " + name + ": file too large (more than 4 MiB)"));
    }
  }
}

TEST_F(FsTest, FifosAreReadWithoutBlockingSocketsRefused) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // A writer that comes after the read began, and writes in two pieces, is read to its end.
  std::thread writer([&] {
    // The pause lets the read start while the FIFO has no writer. A non-blocking read sees end of
    // file at that point, so the reader must not take it for an empty file. The second pause does
    // the same for a gap between two pieces. The end comes when w closes as the lambda returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    UniqueFd w(::open(path("fifo").c_str(), O_WRONLY | O_CLOEXEC));
    write_all(w.get(), "[default]\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    write_all(w.get(), "k = v\n");
  });
  const Result<std::string> back = read_file(path("fifo"));
  writer.join();
  EXPECT_EQ(back, "[default]\nk = v\n");

  // No writer at all: refused after the idle limit instead of waiting for ever.
  EXPECT_EQ(
      read_file(path("fifo")),
      fail("read " + path("fifo") + ": is a FIFO or pipe that gave no data and no end within 5 s"));

  UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = path("sock");
  // A socket address has a small fixed path buffer; the strict comparison leaves room for the NUL
  // that the copy below includes.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(read_file(socket_path), fail("read " + socket_path + ": is a socket, not a file"));
}

// A plain prefix test would be wrong twice: "/a/b" is a prefix of "/a/bc", which is a sibling, and
// "/" already ends in the slash that other directories need after their name.
TEST(IsSameOrBelowTest, WholeComponentsOnly) {
  const struct {
    const char* dir;
    const char* path;
    bool below;
  } cases[] = {
      {"/a/b", "/a/b", true},    {"/a/b", "/a/b/c", true}, {"/a/b", "/a/bc", false},
      {"/a/b", "/a", false},     {"/", "/a", true},        {"/", "/", true},
      {"/a/b/c", "/a/b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " " + c.path);
    EXPECT_EQ(is_same_or_below(c.dir, c.path), c.below);
  }
}

TEST_F(FsTest, NearestExistingIsTheLongestLeadingPartThatExists) {
  make_dir("a");
  ASSERT_EQ(::symlink("missing", path("a/dangling").c_str()), 0);
  // The relative rows are looked up from here: "a/b" finds "a", while "no/such" has no existing
  // part and gives "".
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  const std::pair<std::string, std::string> cases[] = {
      {path("a"), path("a")},
      {path("a/b/c"), path("a")},
      {path("a/dangling/x"), path("a/dangling")},  // the link itself exists
      {path("a//b"), path("a/")},
      {"/kavrel-no-such-dir/x", "/"},
      {"a/b", "a"},
      {"no/such", ""},  // the working directory is the nearest
      {"none", ""},
  };
  for (const auto& [given, nearest] : cases) {
    SCOPED_TRACE(given);
    // Parts are cut from the text without cleaning it, so path("a//b") leaves "a/" with its slash.
    // A dangling link counts as existing, because the link is looked at and not its target.
    EXPECT_EQ(nearest_existing(given), nearest);
  }
}

TEST_F(FsTest, RealPathFollowsLinksAndIsEmptyWhenItCannot) {
  // Expected values start from the resolved temp directory, while the calls use the path as given,
  // so links above it do not disturb the comparison.
  const std::string real = real_dir();
  ASSERT_EQ(::mkdir((real + "/target").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((real + "/target").c_str(), (real + "/link").c_str()), 0);
  ASSERT_EQ(::symlink((real + "/missing").c_str(), (real + "/dangling").c_str()), 0);
  EXPECT_EQ(real_path(dir_.path() + "/link"), real + "/target");
  EXPECT_EQ(real_path(dir_.path() + "/dangling"), "");
}

TEST(WriteAllTest, WritesEverythingThroughAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  const std::string data(1 << 20, 'k');  // far more than the pipe holds: partial writes
  std::string received;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(read_end.get(), buf, sizeof buf)) > 0) received.append(buf, n);
  });
  EXPECT_EQ(write_all(write_end.get(), data), 0);
  // The reader's loop ends only when the last write end is closed, so joining before this would
  // never return.
  write_end.reset();
  reader.join();
  EXPECT_EQ(received, data);
}

TEST(WriteAllTest, ReportsTheErrno) {
  EXPECT_EQ(write_all(-1, "x"), EBADF);
  // With no bytes to write the bad descriptor is not touched, so there is no error to report.
  EXPECT_EQ(write_all(-1, ""), 0);

  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd write_end(fds[1]);
  ::close(fds[0]);
  struct sigaction ignore {
  }, old{};
  // Writing to a pipe without a reader raises SIGPIPE, which would end the test process; ignored,
  // it lets the write return EPIPE. The old handler is put back afterwards.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  EXPECT_EQ(write_all(write_end.get(), "x"), EPIPE);
  ::sigaction(SIGPIPE, &old, nullptr);
}

// Each level takes the three bytes of "../", so the bound allows at most PATH_MAX + 1 levels, and
// zero or negative counts give an empty string.
TEST(ParentDirsTest, RepeatsAndCapsTheCount) {
  EXPECT_EQ(parent_dirs(-1), "");
  EXPECT_EQ(parent_dirs(0), "");
  EXPECT_EQ(parent_dirs(1), "../");
  EXPECT_EQ(parent_dirs(3), "../../../");
  // A count far beyond any path depth stays bounded instead of exhausting memory.
  EXPECT_LE(parent_dirs(INT64_MAX).size(), 3u * (PATH_MAX + 1));
}

}  // namespace
}  // namespace platform::fs
