// Child programs run by DOS's load-and-run: the exit status each way a child
// can end, as the host reports it and as the parent program gets it.

#include "pc/linux/process/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "pc/linux/process/signals.h"
#include "pc/machine/machine.h"
#include "pc/services/run_hints.h"
#include "test_support.h"

// waitpid as the C library's, but for as many waits that do not block as
// asked: each of those ends as one a signal interrupted (EINTR), or as one
// for a process that is no child of ours (ECHILD).
namespace {
int nohang_waits_to_fail = 0;
int nohang_wait_error = EINTR;
}  // namespace

extern "C" pid_t waitpid(pid_t pid, int* status, int options) {
  if ((options & WNOHANG) && nohang_waits_to_fail > 0) {
    --nohang_waits_to_fail;
    errno = nohang_wait_error;
    return -1;
  }
  return static_cast<pid_t>(syscall(SYS_wait4, pid, status, options, nullptr));
}

namespace {

struct Ending {
  const char* script;  // run by /bin/sh
  int status;          // its exit status, or 128 + the signal that ended it
};
// A child that exits, and children that its own signal ends.
constexpr Ending endings[] = {
    {"exit 0", 0},
    {"exit 3", 3},
    {"exit 127", 127},
    {"kill -HUP $$", 128 + 1},
    {"kill -KILL $$", 128 + 9},
    {"kill -TERM $$", 128 + 15},
};

TEST(ChildProcess, TheExitStatusOrOneHundredTwentyEightAndTheSignal) {
  for (const Ending& e : endings) {
    std::string output;
    pc::Result<int> r =
        pc::linux_host::run_child("/bin/sh", {"sh", "-c", std::string("echo started; ") + e.script},
                                  {}, [&output](int, std::span<const uint8_t> bytes) {
                                    output.append(bytes.begin(), bytes.end());
                                  });
    ASSERT_TRUE(r.ok()) << e.script << ": " << r.error();
    EXPECT_EQ(*r, e.status) << e.script;
    EXPECT_EQ(output, "started\n") << e.script;
  }
}

TEST(ChildProcess, TheParentGetsTheStatusAsItsReturnCode) {
  pc::Machine m;
  for (const Ending& e : endings) {
    pc::Dos::ExecResult r = m.dos.run_program({"sh", "-c", e.script});
    EXPECT_TRUE(r.started) << e.script;
    EXPECT_EQ(r.return_code, e.status) << e.script;
  }
}

// A program that is there but cannot be started: DOS finds no program to
// load, and the reason reaches the user as a hint line, once however often
// it is tried.
TEST(ChildProcess, AChildThatCannotStartSaysWhy) {
  testing_support::ScratchDir dir;
  struct Case {
    const char* content;  // the file's bytes, executable
    const char* why;
  };
  for (Case c : {Case{"no program, no #! line\n", "Exec format error"},
                 Case{"#!/nonexistent/interpreter\n", "No such file or directory"}}) {
    std::string program = dir.file("BROKEN");
    testing_support::write_file(program,
                                std::vector<uint8_t>(c.content, c.content + strlen(c.content)));
    chmod(program.c_str(), 0755);
    pc::Result<int> direct = pc::linux_host::run_child(program, {"BROKEN"}, {}, nullptr);
    EXPECT_FALSE(direct.ok()) << c.content;
    EXPECT_EQ(direct.error(), "cannot run " + program + ": " + c.why);

    std::vector<std::string> hints;
    pc::set_hint_sink([&hints](std::string_view line) { hints.emplace_back(line); });
    pc::Machine m;
    pc::Dos::ExecResult r = m.dos.run_program({program});
    pc::Dos::ExecResult again = m.dos.run_program({program});
    pc::set_hint_sink(nullptr);
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(again.started);
    EXPECT_EQ(m.dos.error(), 2);
    EXPECT_EQ(hints, std::vector<std::string>{"cannot run " + program + ": " + c.why +
                                              ", so nothing could be heard"});
  }
}

// A signal sent from outside that ends the parent ends its running child
// with that same signal, so that the child puts itself right as it would
// have had the signal come to it. The child, a shell, notes the signal it
// got in a file. Each case runs the parent in a process of its own.
TEST(ChildProcess, ASignalFromOutsideReachesTheChildAsItself) {
  testing_support::ScratchDir dir;
  const std::string ready = dir.file("ready"), got = dir.file("got");
  const std::string script = "for s in HUP TERM USR1; do trap \"echo $s >'" + got +
                             "'; exit 0\" $s; done; : >'" + ready +
                             "'; while :; do sleep 0.01; done";
  struct Case {
    int sent;
    const char* got;
  };
  for (Case c : {Case{SIGHUP, "HUP\n"}, Case{SIGUSR1, "USR1\n"}, Case{SIGTERM, "TERM\n"}}) {
    unlink(ready.c_str());
    unlink(got.c_str());
    pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
      pc::linux_host::install_signal_handlers();
      pc::Result<int> ended =
          pc::linux_host::run_child("/bin/sh", {"sh", "-c", script}, {}, nullptr);
      _exit(ended.ok() ? 0 : 1);
    }
    // The child is up once it has made its file (20 s at the most).
    for (int i = 0; i < 2000 && access(ready.c_str(), F_OK) != 0; ++i) {
      timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
    kill(parent, c.sent);
    int status = 0;
    ASSERT_EQ(waitpid(parent, &status, 0), parent);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sent) << c.got;
    // The parent may end before the child's trap has run (it runs after the
    // child's current sleep): its line comes within 20 s.
    std::string noted;
    for (int i = 0; i < 2000 && (noted.empty() || noted.back() != '\n'); ++i) {
      if (access(got.c_str(), F_OK) == 0) {
        std::vector<uint8_t> bytes = testing_support::read_file(got);
        noted.assign(bytes.begin(), bytes.end());
      }
      if (noted.empty() || noted.back() != '\n') {
        timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
      }
    }
    EXPECT_EQ(noted, c.got);
  }
}

// A child that does not end on the parent's signal is waited for a while
// and then killed, whatever interrupts the wait; one that is no child of
// ours any more (reaped elsewhere) is neither waited for nor killed: its
// number may name another process by then. The child ignores SIGTERM and
// writes its process number once it is up.
TEST(ChildProcess, AChildThatStaysIsKilledUnlessItIsNoLongerOurs) {
  testing_support::ScratchDir dir;
  const std::string ready = dir.file("ready");
  const std::string script = "trap '' TERM; echo $$ >'" + ready + ".new'; mv '" + ready +
                             ".new' '" + ready + "'; while :; do sleep 0.01; done";
  struct Case {
    int error;    // of the parent's first wait that does not block
    bool killed;  // whether the child is gone after the parent
  };
  for (Case c : {Case{EINTR, true}, Case{ECHILD, false}}) {
    unlink(ready.c_str());
    pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
      nohang_waits_to_fail = 1;
      nohang_wait_error = c.error;
      pc::linux_host::install_signal_handlers();
      pc::Result<int> ended =
          pc::linux_host::run_child("/bin/sh", {"sh", "-c", script}, {}, nullptr);
      _exit(ended.ok() ? 0 : 1);
    }
    // The child is up once it has written its number (20 s at the most).
    pid_t child = 0;
    for (int i = 0; i < 2000 && child == 0; ++i) {
      if (access(ready.c_str(), F_OK) == 0) {
        std::vector<uint8_t> bytes = testing_support::read_file(ready);
        child = std::atoi(std::string(bytes.begin(), bytes.end()).c_str());
      } else {
        timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
      }
    }
    ASSERT_GT(child, 0) << strerror(c.error);
    kill(parent, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(parent, &status, 0), parent);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << strerror(c.error);
    // Gone at once after the parent, or still there 0.5 s later.
    bool gone = false;
    for (int i = 0; i < 50 && !gone; ++i) {
      gone = kill(child, 0) != 0 && errno == ESRCH;
      timespec pause{0, 10'000'000};
      if (!gone) nanosleep(&pause, nullptr);
    }
    EXPECT_EQ(gone, c.killed) << strerror(c.error);
    if (!gone) kill(child, SIGKILL);
  }
}

}  // namespace
