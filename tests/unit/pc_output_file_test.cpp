// The one writer of output files: content appears whole or not at all, never
// where it must not go, and an old file survives every failure.

#include "pc/base/child_file_name.h"
#include "pc/base/frame_name.h"
#include "pc/posix/output_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "pc/linux/run/kit_messages.h"
#include "pc/posix/run_files.h"
#include "pc/posix/temporary_files.h"
#include "pc/posix/write_all.h"
#include "test_support.h"

namespace {

using pc::posix::OutputFile;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

std::string text_of(const std::string& path) {
  auto bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

std::unique_ptr<OutputFile> open_ok(const std::string& path, OutputFile::Options options = {}) {
  pc::Result<std::unique_ptr<OutputFile>> opened = OutputFile::open(path, options);
  EXPECT_TRUE(opened) << path << ": " << opened.error();
  return opened ? opened.take() : nullptr;
}

void write_text(OutputFile& out, std::string_view text) {
  EXPECT_TRUE(out.write(text.data(), text.size()));
}

TEST(OutputFile, NewContentAppearsOnlyWhenCommitted) {
  ScratchDir dir;
  std::string path = dir.file("out.bin");
  auto out = open_ok(path);
  write_text(*out, "new");
  EXPECT_FALSE(std::filesystem::exists(path)) << "nothing under the real name before the end";
  pc::Outcome done = out->commit();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(text_of(path), "new");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.bin"});
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(mode_of(path) & 07777, 0666 & ~mask);
}

TEST(OutputFile, AReplacedFileKeepsItsPermissionBits) {
  // Also the bits the umask would take from a new file.
  mode_t mask = umask(022);
  for (mode_t mode : {0640, 0666, 0604}) {
    ScratchDir dir;
    std::string path = dir.file("out.bin");
    write_file(path, {'o', 'l', 'd', '!', '!'});
    chmod(path.c_str(), mode);
    auto out = open_ok(path);
    write_text(*out, "new");
    ASSERT_TRUE(out->commit());
    EXPECT_EQ(text_of(path), "new");
    EXPECT_EQ(mode_of(path) & 07777, mode) << std::oct << mode;
  }
  umask(mask);
}

TEST(OutputFile, RootReplacingAnotherUsersFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  ScratchDir dir;
  for (auto [uid, gid] : {std::pair<uid_t, gid_t>{65534, 65534}, {0, 65534}, {0, 0}}) {
    std::string path = dir.file("out.bin");
    write_file(path, {'o', 'l', 'd'});
    ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
    auto out = open_ok(path);
    write_text(*out, "new");
    ASSERT_TRUE(out->commit());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
  }
}

TEST(OutputFile, DiscardedOrUnfinishedContentLeavesTheOldFile) {
  ScratchDir dir;
  std::string path = dir.file("out.bin");
  for (bool explicit_discard : {true, false}) {
    write_file(path, {'o', 'l', 'd'});
    {
      auto out = open_ok(path);
      write_text(*out, "half a picture");
      if (explicit_discard) out->discard();
    }
    EXPECT_EQ(text_of(path), "old");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.bin"});
  }
}

// A file made only when it is first needed is written, committed and
// dropped as one made at the open, and a folder that takes no new file
// refuses it at the open all the same, with the same line.
TEST(OutputFile, AFileMadeWhenNeededActsAsOneMadeAtTheOpen) {
  const std::pair<const char*, OutputFile::Options> kinds[] = {
      {"made at the open", {}}, {"made when needed", OutputFile::Options::made_when_needed()}};
  for (const auto& [kind, options] : kinds) {
    ScratchDir dir;
    std::string path = dir.file("out.bin");
    write_file(path, {'o', 'l', 'd'});
    auto out = open_ok(path, options);
    ASSERT_TRUE(out) << kind;
    write_text(*out, "new");
    EXPECT_EQ(text_of(path), "old") << kind;
    ASSERT_TRUE(out->commit()) << kind;
    EXPECT_EQ(text_of(path), "new") << kind;
    // Nothing written: an empty file, which is a result too.
    out = open_ok(path, options);
    ASSERT_TRUE(out->commit()) << kind;
    EXPECT_EQ(text_of(path), "") << kind;
    write_file(path, {'o', 'l', 'd'});
    open_ok(path, options)->discard();
    EXPECT_EQ(text_of(path), "old") << kind;
    // Read back past the buffer, as a file writer does.
    out = open_ok(path, options);
    std::string big(100000, 'x');
    write_text(*out, big);
    ASSERT_TRUE(out->seek(0)) << kind;
    char first[4] = {};
    pc::Result<size_t> got = out->read(first, 3);
    ASSERT_TRUE(got) << kind << ": " << got.error();
    EXPECT_EQ(std::string(first), "xxx") << kind;
    ASSERT_TRUE(out->commit()) << kind;
    EXPECT_EQ(text_of(path), big) << kind;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.bin"}) << kind;
  }

  // A folder its user may not write to (root runs this as another user):
  // each target refused by both, in the same words.
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string locked = dir.file("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  write_file(locked + "/old.bin", {'o', 'l', 'd'});
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  auto refusals = [&] {
    std::string lines;
    for (const char* name : {"new.bin", "old.bin"}) {
      for (const auto& [kind, options] : kinds) {
        pc::Result<std::unique_ptr<OutputFile>> opened =
            OutputFile::open(locked + "/" + name, options);
        lines += std::string(name) + ": " + (opened ? "opened" : opened.error()) + "\n";
      }
    }
    return lines;
  };
  std::string lines;
  if (geteuid() != 0) {
    lines = refusals();
  } else {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
      std::string said = refusals();
      _exit(write(pipe_fds[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0
                                                                                              : 1);
    }
    ::close(pipe_fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
      lines.append(buffer, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::string new_line = "new.bin: " + std::string(std::strerror(EACCES)) + "\n";
  const std::string old_line = "old.bin: its folder " + locked + " cannot be written to (" +
                               std::strerror(EACCES) +
                               "), and the file is not written over in place\n";
  EXPECT_EQ(lines, new_line + new_line + old_line + old_line);
  EXPECT_EQ(text_of(locked + "/old.bin"), "old");
  EXPECT_EQ(names_in(locked), std::set<std::string>{"old.bin"});
  chmod(locked.c_str(), 0755);
}

TEST(OutputFile, ALinkStaysALinkAndItsTargetGetsTheContent) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("elsewhere"));
  std::string target = dir.file("elsewhere/real.bin");
  write_file(target, {'o', 'l', 'd'});
  chmod(target.c_str(), 0600);
  std::string link = dir.file("link.bin");
  ASSERT_EQ(symlink("elsewhere/real.bin", link.c_str()), 0);
  auto out = open_ok(link);
  write_text(*out, "new");
  ASSERT_TRUE(out->commit());
  EXPECT_TRUE(S_ISLNK(mode_of(link)));
  EXPECT_EQ(text_of(target), "new");
  EXPECT_EQ(mode_of(target) & 07777, 0600u);
  EXPECT_EQ(names_in(dir.file("elsewhere")), std::set<std::string>{"real.bin"});
}

// Each link of a chain is followed from its own folder, as open() would, and
// stays a link; only the file at the end gets the content.
TEST(OutputFile, AChainOfLinksStaysAndTheFileAtItsEndGetsTheContent) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("sub/deeper"));
  std::filesystem::create_directory(dir.file("real"));
  struct Link {
    const char* name;
    std::string to;
  };
  struct Case {
    std::vector<Link> chain;  // the first is written to, the last leads to the file
    const char* file;
  };
  const std::vector<Case> cases = {
      {{{"a.bin", "b.bin"}, {"b.bin", "real/one.bin"}}, "real/one.bin"},
      {{{"c.bin", "sub/d.bin"},
        {"sub/d.bin", "deeper/e.bin"},
        {"sub/deeper/e.bin", "../../real/two.bin"}},
       "real/two.bin"},
      {{{"f.bin", dir.file("sub/g.bin")}, {"sub/g.bin", "../real/three.bin"}}, "real/three.bin"},
  };
  for (const Case& c : cases) {
    write_file(dir.file(c.file), {'o', 'l', 'd'});
    for (const Link& l : c.chain) ASSERT_EQ(symlink(l.to.c_str(), dir.file(l.name).c_str()), 0);
    auto out = open_ok(dir.file(c.chain[0].name));
    ASSERT_TRUE(out) << c.file;
    write_text(*out, "new");
    ASSERT_TRUE(out->commit()) << c.file;
    EXPECT_EQ(text_of(dir.file(c.file)), "new") << c.file;
    for (const Link& l : c.chain) EXPECT_TRUE(S_ISLNK(mode_of(dir.file(l.name)))) << l.name;
  }
  EXPECT_EQ(names_in(dir.file("real")), (std::set<std::string>{"one.bin", "two.bin", "three.bin"}));
  EXPECT_EQ(names_in(dir.file("sub")), (std::set<std::string>{"d.bin", "g.bin", "deeper"}));
}

TEST(OutputFile, APlantedLinkBesideTheTargetIsNeverFollowed) {
  ScratchDir dir;
  std::string victim = dir.file("victim.txt");
  write_file(victim, {'k', 'e', 'e', 'p'});
  ASSERT_EQ(symlink(victim.c_str(), dir.file("out.bin.partial").c_str()), 0);
  auto out = open_ok(dir.file("out.bin"));
  write_text(*out, "new");
  ASSERT_TRUE(out->commit());
  EXPECT_EQ(text_of(victim), "keep");
  EXPECT_EQ(text_of(dir.file("out.bin")), "new");
}

TEST(OutputFile, RefusesWhatIsNotARegularFileBeforeAnyWork) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("folder"));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("nowhere", dir.file("dangling").c_str()), 0);
  write_file(dir.file("input"), {1, 2, 3});
  ASSERT_EQ(symlink("input", dir.file("input-link").c_str()), 0);
  write_file(dir.file("readonly"), {'r'});
  chmod(dir.file("readonly").c_str(), 0444);
  struct Case {
    std::string name;
    std::string why;
  };
  std::vector<Case> cases = {
      {"folder", "is a folder, not a file"},
      {"fifo", "is a FIFO, not a regular file"},
      {"dangling", "is a link to nothing"},
      {"input", "is the same file as the input " + dir.file("input")},
      {"input-link", "is the same file as the input " + dir.file("input")},
      {"missing/out", "the folder " + dir.file("missing") + " does not exist"},
      {"input/out", dir.file("input") + " is not a folder"},
      {"readonly", "is read-only"},
  };
  // A device of our own, never one of the machine's.
  if (geteuid() == 0 && mknod(dir.file("null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
    cases.push_back({"null", "is a device, not a regular file"});
  std::set<std::string> before = names_in(dir.path());
  for (const Case& c : cases) {
    pc::Result<std::unique_ptr<OutputFile>> opened =
        OutputFile::open(dir.file(c.name), OutputFile::Options::not_one_of({dir.file("input")}));
    EXPECT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.why) << c.name;
  }
  EXPECT_EQ(names_in(dir.path()), before);
  EXPECT_EQ(text_of(dir.file("input")), std::string("\1\2\3"));
}

TEST(OutputFile, AFileTheProgramUsesIsNeverReplaced) {
  ScratchDir dir;
  std::string sample = dir.file("sample.wav");
  write_file(sample, {'s', 'a', 'm'});
  // Opened for output first, then used by the program: refused at the end.
  auto early = open_ok(sample);
  int fd = ::open(sample.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  pc::posix::note_run_file(fd, sample);
  ::close(fd);
  write_text(*early, "sound");
  pc::Outcome done = early->commit();
  EXPECT_FALSE(done);
  EXPECT_EQ(done.error(), "is the same file as " + sample + ", which the program uses");
  // Asked for after the program opened it: refused at once.
  pc::Result<std::unique_ptr<OutputFile>> late = OutputFile::open(sample);
  EXPECT_FALSE(late);
  EXPECT_EQ(late.error(), "is the same file as " + sample + ", which the program uses");
  EXPECT_EQ(text_of(sample), "sam");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"sample.wav"});
}

// A program started by the run reports each file it opens, creates or runs
// over the kit's channel, its name escaped to stay on one line; the parent's
// outputs never replace one, whatever its name.
TEST(OutputFile, AFileAChildReportsIsNeverReplaced) {
  ScratchDir dir;
  for (std::string name : {"child.dat", "new\nline.dat", "back\\slash.dat"}) {
    std::string path = dir.file(name);
    write_file(path, {'c', 'h', 'i'});
    std::string record = "R";
    for (char c : path)
      record += c == '\n' ? std::string("\\n") : c == '\\' ? "\\\\" : std::string(1, c);
    record += "\n";
    pc::linux_host::kit_channel_bytes(
        std::span(reinterpret_cast<const uint8_t*>(record.data()), record.size()));
    pc::Result<std::unique_ptr<OutputFile>> opened = OutputFile::open(path);
    EXPECT_FALSE(opened) << name;
    EXPECT_EQ(opened.error(), "is the same file as " + path + ", which the program uses") << name;
    EXPECT_EQ(text_of(path), "chi") << name;
  }
  EXPECT_FALSE(pc::linux_host::kit_failed()) << "no record taken for another";
}

TEST(OutputFile, AStreamIsWrittenStraightIntoAFifo) {
  ScratchDir dir;
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto out = open_ok(fifo, OutputFile::Options::stream());
  EXPECT_TRUE(out->is_stream());
  write_text(*out, "1 out 0061 02\n");
  EXPECT_FALSE(out->seek(0));
  ASSERT_TRUE(out->commit());
  char buffer[64] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 14);
  EXPECT_EQ(std::string(buffer), "1 out 0061 02\n");
  ::close(reader);
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
}

TEST(OutputFile, SeeksAndReadsBackAsAFileWriterNeeds) {
  ScratchDir dir;
  std::string path = dir.file("out.bin");
  auto out = open_ok(path);
  write_text(*out, "HEAD----body");
  ASSERT_TRUE(out->seek(4));
  write_text(*out, "1234");
  EXPECT_EQ(out->tell(), 8);
  EXPECT_EQ(out->length(), 12);
  ASSERT_TRUE(out->seek(0));
  char head[4];
  pc::Result<size_t> got = out->read(head, 4);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, 4u);
  EXPECT_EQ(std::string(head, 4), "HEAD");
  // Beyond the buffer: large writes go straight through at their place.
  ASSERT_TRUE(out->seek(12));
  std::string big(200'000, 'x');
  write_text(*out, big);
  ASSERT_TRUE(out->commit());
  EXPECT_EQ(text_of(path), "HEAD1234body" + big);
}

// The process's file size limit, lowered for the object's life: a write past
// it fails as on a full disk (EFBIG), without the signal that would end us.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  sighandler_t old_handler_;
  bool ok_ = false;
};

TEST(OutputFile, AFailedWriteIsReportedAndKeepsTheOldFile) {
  std::string big(100'000, 'x');
  {
    ScratchDir dir;
    std::string path = dir.file("out.bin");
    write_file(path, {'o', 'l', 'd'});
    chmod(path.c_str(), 0640);
    auto out = open_ok(path);
    pc::Outcome done = pc::ok();
    {
      FileSizeLimit limit(4096);
      ASSERT_TRUE(limit.ok());
      (void)out->write(big.data(), big.size());
      done = out->commit();
    }
    EXPECT_FALSE(done);
    EXPECT_EQ(done.error(), "File too large");
    EXPECT_EQ(text_of(path), "old") << "the old file whole";
    EXPECT_EQ(mode_of(path) & 07777, 0640u);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.bin"}) << "and nothing beside it";
  }
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a full device of our own";
  ScratchDir dir;
  std::string full = dir.file("full");
  ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)), 0);
  auto out = open_ok(full, OutputFile::Options::stream());
  pc::Outcome written = out->write(big.data(), big.size());
  EXPECT_FALSE(written);
  pc::Outcome done = out->commit();
  EXPECT_FALSE(done);
  EXPECT_EQ(written.error(), "No space left on device");
  EXPECT_EQ(done.error(), "No space left on device") << "the first failure, at the commit too";
  EXPECT_TRUE(S_ISCHR(mode_of(full))) << "the device stays as it was";
}

TEST(OutputFile, ASignalTimeCleanupRemovesUnfinishedFiles) {
  ScratchDir dir;
  std::string path = dir.file("out.bin");
  write_file(path, {'o', 'l', 'd'});
  auto out = open_ok(path);
  write_text(*out, "new");
  // A file of no name where the file system has them, else a temporary name
  // beside the target; never the target itself.
  EXPECT_LE(names_in(dir.path()).size(), 2u);
  EXPECT_EQ(text_of(path), "old");
  pc::posix::remove_temporary_files();
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.bin"});
  EXPECT_EQ(text_of(path), "old");
  out->discard();
}

// A name that was free at the open and taken by the commit (another
// program made it meanwhile): the new content replaces a file there, whole,
// as it would one that existed from the start. A link planted there leads
// elsewhere than the walk at the open did: refused, as a swapped folder is,
// the link and its target left as they were. Nothing is left beside them.
TEST(OutputFile, ANameThatAppearsDuringTheRunIsReplacedWhole) {
  enum class Appears { file, read_only_file, link_elsewhere };
  for (Appears appears : {Appears::file, Appears::read_only_file, Appears::link_elsewhere}) {
    SCOPED_TRACE(static_cast<int>(appears));
    ScratchDir dir;
    const std::string path = dir.file("out.bin");
    const std::string elsewhere = dir.file("elsewhere");
    write_file(elsewhere, {'k', 'e', 'p', 't'});
    auto out = open_ok(path);
    write_text(*out, "new");
    const bool link = appears == Appears::link_elsewhere;
    if (link) {
      ASSERT_EQ(symlink("elsewhere", path.c_str()), 0);
    } else {
      write_file(path, {'t', 'h', 'e', 'i', 'r', 's'});
      if (appears == Appears::read_only_file) {
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
      }
    }
    pc::Outcome done = out->commit();
    EXPECT_EQ(static_cast<bool>(done), !link) << (done ? "" : done.error());
    if (link) {
      EXPECT_EQ(done.error(), "became a link during the run");
    }
    EXPECT_EQ(S_ISLNK(mode_of(path)), link);
    EXPECT_EQ(text_of(path), link ? "kept" : "new");
    EXPECT_EQ(text_of(elsewhere), "kept");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"elsewhere", "out.bin"}));
  }
}

// A free name is taken by the file itself; one that exists is replaced. Both
// ways, what a program of the run uses at the name is still never replaced.
TEST(OutputFile, ANameTakenMeanwhileByAFileOfTheRunIsNotReplaced) {
  ScratchDir dir;
  const std::string path = dir.file("out.bin");
  auto out = open_ok(path);
  write_text(*out, "new");
  write_file(path, {'u', 's', 'e', 'd'});
  pc::posix::note_run_file(path);
  pc::Outcome done = out->commit();
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find("which the program uses"), std::string::npos) << done.error();
  EXPECT_EQ(text_of(path), "used");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.bin"});
}

}  // namespace

// The kit's one write loop, on the descriptors it meets: every byte arrives
// in order through a short write, a signal or a full non-blocking pipe, and a
// failure is its one error, with errno left as it was.
TEST(WriteAll, EveryByteArrivesWhateverTheDescriptorDoes) {
  struct Case {
    const char* name;
    bool non_blocking;
    bool interrupted;  // a signal keeps arriving while the write waits
  };
  const Case cases[] = {
      {"a blocking pipe", false, false},
      {"a non-blocking pipe that fills up", true, false},
      {"a blocking pipe with signals arriving", false, true},
  };
  std::string data(3 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  for (const Case& c : cases) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    if (c.non_blocking) fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    struct sigaction quiet {
    }, saved{};
    quiet.sa_handler = [](int) {};  // no SA_RESTART: a blocked write is cut short
    sigaction(SIGALRM, &quiet, &saved);
    itimerval every{{0, 500}, {0, 500}}, off{};
    if (c.interrupted) setitimer(ITIMER_REAL, &every, nullptr);
    std::string got;
    std::thread reader([&] {
      char chunk[1000];  // small reads: the writer meets a full pipe again and again
      ssize_t n;
      while ((n = ::read(ends[0], chunk, sizeof chunk)) != 0)
        if (n > 0) got.append(chunk, static_cast<size_t>(n));
    });
    errno = 1234;
    int err = pc::posix::write_all(ends[1], data.data(), data.size());
    EXPECT_EQ(errno, 1234) << c.name;
    setitimer(ITIMER_REAL, &off, nullptr);
    ::close(ends[1]);
    reader.join();
    sigaction(SIGALRM, &saved, nullptr);
    ::close(ends[0]);
    EXPECT_EQ(err, 0) << c.name;
    EXPECT_TRUE(got == data) << c.name << ": " << got.size() << " of " << data.size() << " bytes";
  }
}

TEST(WriteAll, AtAPlaceOrFailingWithItsOneError) {
  ScratchDir dir;
  std::string path = dir.file("file");
  write_file(path, {'0', '1', '2', '3', '4', '5', '6', '7'});
  int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pc::posix::write_all(fd, "ab", 2, 3), 0);
  EXPECT_EQ(pc::posix::write_all(fd, "Z", 1), 0) << "the descriptor's own position";
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 1) << "an offset write leaves the position";
  ::close(fd);
  EXPECT_EQ(text_of(path), "Z12ab567");

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ::close(ends[0]);
  sighandler_t old = signal(SIGPIPE, SIG_IGN);
  int full = ::open("/dev/full", O_WRONLY);
  struct Case {
    const char* name;
    int fd;
    int error;
  };
  const Case cases[] = {
      {"a pipe nobody reads", ends[1], EPIPE},
      {"a closed descriptor", 1000, EBADF},
      {"a full device", full, ENOSPC},
  };
  for (const Case& c : cases) {
    if (c.fd < 0) continue;
    errno = 0;
    EXPECT_EQ(pc::posix::write_all(c.fd, "bytes", 5), c.error) << c.name;
    EXPECT_EQ(errno, 0) << c.name;
  }
  signal(SIGPIPE, old);
  ::close(ends[1]);
  if (full >= 0) ::close(full);
}

// The commit acts on the folder checked at the open: a folder moved or
// swapped for a link meanwhile refuses it, and nothing is written where the
// path now leads, nor left in the folder that was moved.
TEST(OutputFile, AFolderSwappedDuringTheRunRefusesTheCommit) {
  struct Case {
    const char* name;
    void (*swap)(const ScratchDir& dir);
  };
  const Case cases[] = {
      {"swapped for a link to another folder",
       [](const ScratchDir& dir) {
         std::filesystem::rename(dir.file("d0"), dir.file("moved"));
         std::filesystem::create_directory_symlink("victim", dir.file("d0"));
       }},
      {"swapped for another folder",
       [](const ScratchDir& dir) {
         std::filesystem::rename(dir.file("d0"), dir.file("moved"));
         std::filesystem::create_directory(dir.file("d0"));
       }},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("d0"));
    std::filesystem::create_directory(dir.file("victim"));
    write_file(dir.file("victim/out.bin"), {'k', 'e', 'e', 'p'});
    chmod(dir.file("victim/out.bin").c_str(), 0600);
    write_file(dir.file("d0/out.bin"), {'o', 'l', 'd'});
    auto out = open_ok(dir.file("d0/out.bin"));
    write_text(*out, "new");
    c.swap(dir);
    pc::Outcome done = out->commit();
    EXPECT_FALSE(done) << c.name;
    EXPECT_EQ(done.error(),
              "its folder " + dir.file("d0") + " was moved or replaced during the run")
        << c.name;
    EXPECT_EQ(text_of(dir.file("victim/out.bin")), "keep") << c.name;
    EXPECT_EQ(mode_of(dir.file("victim/out.bin")) & 07777, 0600u) << c.name;
    EXPECT_EQ(text_of(dir.file("moved/out.bin")), "old") << c.name;
    EXPECT_EQ(names_in(dir.file("moved")), std::set<std::string>{"out.bin"}) << c.name;
  }
}

// Every name the kernel takes is written, however near the path's limit:
// the temporary name beside a long one would be past it.
TEST(OutputFile, PathsUpToTheSystemsLimitAreWritable) {
  ScratchDir dir;
  std::string folder = dir.path();
  while (folder.size() < PATH_MAX - 300) {
    folder += "/" + std::string(200, 'f');
    ASSERT_TRUE(std::filesystem::create_directory(folder));
  }
  for (size_t length : {size_t{PATH_MAX - 15}, size_t{PATH_MAX - 9}, size_t{PATH_MAX - 1}}) {
    std::string path = folder + "/" + std::string(length - folder.size() - 5, 'n') + ".wav";
    ASSERT_EQ(path.size(), length);
    for (bool existing : {false, true}) {
      if (existing) write_file(path, {'o', 'l', 'd'});
      auto out = open_ok(path);
      ASSERT_TRUE(out) << length;
      write_text(*out, "new");
      pc::Outcome done = out->commit();
      EXPECT_TRUE(done) << length << ": " << done.error();
      EXPECT_EQ(text_of(path), "new") << length;
    }
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
  EXPECT_TRUE(names_in(folder).empty()) << "nothing left beside";
}

// An ACL as the kernel stores it: version 2, then (tag, permissions, id).
std::string acl_bytes(std::initializer_list<std::tuple<uint16_t, uint16_t, uint32_t>> entries) {
  std::string bytes("\2\0\0\0", 4);
  for (auto [tag, perm, id] : entries) {
    bytes += static_cast<char>(tag & 0xFF);
    bytes += static_cast<char>(tag >> 8);
    bytes += static_cast<char>(perm & 0xFF);
    bytes += static_cast<char>(perm >> 8);
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(id >> (8 * i));
  }
  return bytes;
}

std::string attribute_of(const std::string& path, const char* name) {
  char value[1024];
  ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("(none)") : std::string(value, static_cast<size_t>(n));
}

TEST(OutputFile, AReplacedFileKeepsItsAclAndExtendedAttributes) {
  ScratchDir dir;
  std::string path = dir.file("a.wav");
  write_file(path, {'o', 'l', 'd'});
  chmod(path.c_str(), 0640);
  // user::rw- user:nobody:rw- group::r-- mask::rw- other::---
  constexpr uint32_t undefined = 0xFFFFFFFF;
  const std::string acl = acl_bytes({{0x01, 6, undefined},
                                     {0x02, 6, 65534},
                                     {0x04, 4, undefined},
                                     {0x10, 6, undefined},
                                     {0x20, 0, undefined}});
  if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
  ASSERT_EQ(setxattr(path.c_str(), "user.origin", "take 3", 6, 0), 0) << std::strerror(errno);
  bool capability = geteuid() == 0;
  // A file capability: v2, cap_net_raw permitted (bit 13).
  const std::string caps("\0\0\0\2\0\x20\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20);
  if (capability)
    capability = setxattr(path.c_str(), "security.capability", caps.data(), caps.size(), 0) == 0;
  mode_t before = mode_of(path) & 07777;
  EXPECT_EQ(before, 0660u) << "the group bits show the mask";
  auto out = open_ok(path);
  write_text(*out, "new");
  pc::Outcome done = out->commit();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(text_of(path), "new");
  EXPECT_EQ(attribute_of(path, "system.posix_acl_access"), acl) << "the ACL whole";
  EXPECT_EQ(attribute_of(path, "user.origin"), "take 3");
  EXPECT_EQ(mode_of(path) & 07777, before);
  if (capability) {
    EXPECT_EQ(attribute_of(path, "security.capability"), "(none)") << "new content gets no powers";
  }
}

// The files that the programs a run starts write, numbered beside the
// parent's, and the way back from such a name to its number.
TEST(ChildFileName, NumbersBeforeTheExtensionOrAtTheEnd) {
  struct Case {
    const char* file;
    unsigned n;
    const char* child;
  };
  const Case cases[] = {
      {"out.wav", 1, "out.1.wav"},
      {"out.wav", 12, "out.12.wav"},
      {"trace", 3, "trace.3"},
      {"a.b/trace", 2, "a.b/trace.2"},
      {"dir/x.tar.gz", 4, "dir/x.tar.4.gz"},
      {".hidden", 1, ".1.hidden"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::child_file_name(c.file, c.n), c.child) << c.file;
    EXPECT_EQ(pc::child_number_of(c.child, c.file), std::optional<unsigned>(c.n)) << c.child;
  }
  struct Stranger {
    const char* name;
    const char* file;
  };
  const Stranger strangers[] = {
      {"out.wav", "out.wav"},    {"out.01.wav", "out.wav"}, {"out.0.wav", "out.wav"},
      {"out.1x.wav", "out.wav"}, {"out..wav", "out.wav"},   {"out.1.wave", "out.wav"},
      {"trace.1.wav", "trace"},  {"xout.1.wav", "out.wav"},
  };
  for (const Stranger& s : strangers)
    EXPECT_EQ(pc::child_number_of(s.name, s.file), std::nullopt) << s.name << " of " << s.file;
}

// Where no file of no name can be linked in (no O_TMPFILE, or no /proc for a
// user to link it through), the new content goes to a name of its own beside
// the target, made exclusively, removed by the signal-time cleanup and
// renamed over the target at the commit. Tried as another user with /proc
// hidden in a mount namespace of the test's own.
TEST(OutputFile, WithoutAFileOfNoNameATemporaryNameBesideIsUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hide /proc and to become another user";
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string path = dir.file("out.bin");
  enum Step { done = 0, named_beside, cleaned_up, committed, appeared, no_namespace = 77 };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto steps = [&]() -> int {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
          mount("none", "/proc", "tmpfs", 0, nullptr) || setgid(65534) || setuid(65534))
        return no_namespace;
      auto partial = [&] {
        int count = 0;
        for (const std::string& name : names_in(dir.path()))
          if (name.size() == sizeof "out.bin.XXXXXX.partial" - 1 && name.starts_with("out.bin.") &&
              name.ends_with(".partial"))
            ++count;
        return count;
      };
      pc::Result<std::unique_ptr<OutputFile>> first = OutputFile::open(path);
      if (!first || partial() != 1 || names_in(dir.path()).size() != 1) return named_beside;
      pc::posix::remove_temporary_files();
      if (!names_in(dir.path()).empty()) return cleaned_up;
      (*first)->discard();
      pc::Result<std::unique_ptr<OutputFile>> second = OutputFile::open(path);
      if (!second || !(*second)->write("new", 3) || !(*second)->commit()) return committed;
      if (text_of(path) != "new" || names_in(dir.path()) != std::set<std::string>{"out.bin"})
        return committed;
      // A name that was free at the open and appeared before the commit.
      unlink(path.c_str());
      pc::Result<std::unique_ptr<OutputFile>> third = OutputFile::open(path);
      if (!third || !(*third)->write("newer", 5)) return committed;
      write_file(path, {'t', 'h', 'e', 'i', 'r', 's'});
      if (!(*third)->commit() || text_of(path) != "newer" ||
          names_in(dir.path()) != std::set<std::string>{"out.bin"})
        return appeared;
      return done;
    };
    _exit(steps());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == no_namespace) GTEST_SKIP() << "no mount namespace of our own here";
  const char* steps[] = {"", "a temporary name beside the target", "removed by the cleanup",
                         "renamed over the target", "replacing a name that appeared"};
  EXPECT_EQ(WEXITSTATUS(status), done) << "failed at: " << steps[std::min(WEXITSTATUS(status), 4)];
}

// A picture name that numbers its frames, and the names of its frames: how
// two outputs are told to clash.
TEST(FrameName, NamesItsFramesAndNoOtherFile) {
  struct Case {
    const char* pattern;
    const char* name;
    bool frame;
  };
  const Case cases[] = {
      {"shot-%03d.png", "shot-000.png", true},
      {"shot-%03d.png", "shot-017.png", true},
      {"shot-%03d.png", "shot-1234.png", true},
      {"shot-%03d.png", "shot-17.png", false},
      {"shot-%03d.png", "shot-0017.png", false},
      {"shot-%d.png", "shot-5.png", true},
      {"shot-%d.png", "shot-05.png", false},
      {"shot-%d.png", "shot-.png", false},
      {"shot-%d.png", "shot-x.png", false},
      {"shot-%3d.png", "shot-  5.png", true},
      {"shot.png", "shot.png", true},
      {"shot.png", "shot-1.png", false},
      {"100%%-%d.png", "100%-2.png", true},
  };
  for (const Case& c : cases) {
    std::optional<pc::FrameName> frames = pc::FrameName::parse(c.pattern);
    ASSERT_TRUE(frames) << c.pattern;
    EXPECT_EQ(frames->names(c.name), c.frame) << c.pattern << " " << c.name;
  }
}
