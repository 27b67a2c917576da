// Keys as DOS console input sees them: the bytes of a pipe unchanged, a
// terminal's escape sequences as extended keys, its suspend and quit keys
// acting on the process, and the terminal put back on every way out.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pc/linux/terminal/terminal_keys.h"
#include "pc/linux/terminal/terminal_restore.h"

using pc::linux_host::TerminalKeys;

namespace {

void write_all(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A pseudo terminal: the keys are typed on the master, read on the slave.
class Pty : public testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) GTEST_SKIP() << "no pty";
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(tcgetattr(slave_, &cooked_), 0);
    ASSERT_TRUE(cooked_.c_lflag & ECHO);
    ASSERT_TRUE(cooked_.c_lflag & ICANON);
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool is_cooked() { return has_mode(cooked_); }
  bool has_mode(const termios& mode) {
    termios now{};
    tcgetattr(slave_, &now);
    return now.c_lflag == mode.c_lflag && now.c_iflag == mode.c_iflag &&
           now.c_cc[VSUSP] == mode.c_cc[VSUSP] && now.c_cc[VQUIT] == mode.c_cc[VQUIT];
  }
  // Waits, generously, until another process has put the terminal in raw mode.
  bool becomes_raw() {
    for (int i = 0; i < 1000; ++i) {
      termios now{};
      tcgetattr(slave_, &now);
      if (!(now.c_lflag & (ECHO | ICANON))) return true;
      usleep(10'000);
    }
    return false;
  }
  // What the slave wrote: waits up to `wait_ms` for the first byte.
  std::string read_master(int wait_ms) {
    std::string s;
    char buffer[256];
    pollfd ready{master_, POLLIN, 0};
    while (poll(&ready, 1, s.empty() ? wait_ms : 50) > 0) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      s.append(buffer, size_t(n));
    }
    return s;
  }

  // `child`, stopped by the suspend key `typed` (as `status` says), `stops`
  // times in all: each time stopped by SIGTSTP itself, so that a shell
  // reports it as Ctrl-Z, with the terminal given back while it is stopped;
  // continued, it takes the terminal back and reads on. The key after the
  // last stop ends it with that key as its exit code; `status` is then its
  // end. The keys are typed in raw mode, or they would wait for a line end.
  void stops_and_goes_on(pid_t child, int& status, const termios& before, const char* name,
                         uint8_t typed, int stops) {
    for (int stop = 1; stop <= stops; ++stop) {
      EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP) << name << " " << stop;
      if (!WIFSTOPPED(status)) return;
      EXPECT_TRUE(has_mode(before)) << name << " " << stop;
      // The screen's reset is sent once; a screen that draws again after
      // continuing registers it again (no screen here).
      if (stop == 1) {
        EXPECT_EQ(read_master(5000), reset_) << name;
      }
      kill(child, SIGCONT);
      if (!becomes_raw()) {
        ADD_FAILURE() << name << ": not in raw mode after continuing";
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return;
      }
      // Typed again, the same key stops it again, as often as it is typed.
      write_all(master_, std::string(1, char(stop < stops ? typed : 'k')));
      ASSERT_EQ(waitpid(child, &status, stop < stops ? WUNTRACED : 0), child) << name;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 'k') << name;
  }

  int master_ = -1, slave_ = -1;
  termios cooked_{};
  const std::string reset_ = "\x1b[0m\x1b[?25h";
};

}  // namespace

TEST(PipedKeys, AreTheBytesUnchangedThenTheEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Ctrl-Z and Ctrl-\ too: only a terminal's keys stand for signals.
  write_all(fds[1], std::string("A\x1b[A\xe0\x00\r\n\x7f\x1a\x1c", 11));
  close(fds[1]);
  TerminalKeys keys(fds[0]);
  EXPECT_FALSE(keys.is_terminal());
  std::vector<int> got;
  for (int i = 0; i < 11; ++i) got.push_back(keys.read_key());
  EXPECT_EQ(got, (std::vector<int>{'A', 27, '[', 'A', 0xE0, 0, 13, 10, 0x7F, 0x1A, 0x1C}));
  EXPECT_FALSE(keys.ended());
  // The end is told apart from a key, and stays.
  EXPECT_TRUE(keys.key_available());
  EXPECT_EQ(keys.read_key(), TerminalKeys::end_of_input);
  EXPECT_TRUE(keys.ended());
  EXPECT_EQ(keys.next_byte(0), std::nullopt);
  EXPECT_EQ(keys.read_key(), TerminalKeys::end_of_input);
  close(fds[0]);
}

TEST_F(Pty, RawModeWhileTheKeysLastAndTheOldModeAfter) {
  {
    TerminalKeys keys(slave_);
    EXPECT_TRUE(keys.is_terminal());
    termios raw{};
    tcgetattr(slave_, &raw);
    EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL));
    // Typed Ctrl-C and Enter arrive as bytes, and nothing is echoed.
    write_all(master_, "\x03\r");
    EXPECT_EQ(keys.read_key(), 3);
    EXPECT_EQ(keys.read_key(), 13);
    EXPECT_EQ(read_master(100), "");
  }
  EXPECT_TRUE(is_cooked());
}

TEST_F(Pty, SequencesBecomeExtendedKeys) {
  struct Case {
    std::string typed;
    std::vector<int> keys;
  };
  TerminalKeys keys(slave_);
  for (const Case& c : {
           Case{"A", {'A'}}, Case{"\x1b[A", {0, 0x48}},
           Case{"\x1b[B\x1b[C\x1b[D", {0, 0x50, 0, 0x4D, 0, 0x4B}}, Case{"\x1bOP", {0, 0x3B}},
           Case{"\x1bOS", {0, 0x3E}}, Case{"\x1b[15~", {0, 0x3F}},
           Case{"\x1b[21~\x1b[23~\x1b[24~", {0, 0x44, 0, 0x85, 0, 0x86}},
           Case{"\x1b[H\x1b[F\x1b[1~\x1b[4~", {0, 0x47, 0, 0x4F, 0, 0x47, 0, 0x4F}},
           Case{"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {0, 0x49, 0, 0x51, 0, 0x52, 0, 0x53}},
           Case{"\x1b[1;5C", {0, 0x4D}},     // Ctrl-Right: the modifier is dropped
           Case{"\x1b[[A", {0, 0x3B}},       // the Linux console's F1
           Case{"\x1b[200~ab", {'a', 'b'}},  // a sequence without a PC key is skipped
           Case{"\x1bx", {27, 'x'}}, Case{"\x7f", {8}},
           Case{std::string("\0", 1), {0, 0x03}},   // Ctrl-@: the NUL key, as the PC's Ctrl-2
           Case{"\xc3\xbc\xc3\x84", {0x81, 0x8E}},  // ü Ä typed in UTF-8
       }) {
    write_all(master_, c.typed);
    std::vector<int> got;
    for (size_t i = 0; i < c.keys.size(); ++i) got.push_back(keys.read_key());
    EXPECT_EQ(got, c.keys) << c.typed.substr(1);
    EXPECT_FALSE(keys.key_available()) << c.typed.substr(1);
  }
}

TEST_F(Pty, ALoneEscapeIsTheEscapeKey) {
  TerminalKeys keys(slave_);
  write_all(master_, "\x1b");
  EXPECT_EQ(keys.read_key(), 27);
  EXPECT_FALSE(keys.key_available());
  write_all(master_, "\x1b[");  // Escape, then [ with nothing behind it
  EXPECT_EQ(keys.read_key(), 27);
  EXPECT_EQ(keys.read_key(), '[');
}

TEST_F(Pty, AHungUpTerminalEndsTheInput) {
  TerminalKeys keys(slave_);
  write_all(master_, "q");
  EXPECT_EQ(keys.read_key(), 'q');
  close(master_);
  master_ = -1;
  EXPECT_EQ(keys.read_key(), TerminalKeys::end_of_input);
  EXPECT_TRUE(keys.ended());
}

// The process ends while the keys are in raw mode; the terminal gets its
// mode and the screen's reset back all the same.
TEST_F(Pty, EveryWayOutRestoresTheTerminal) {
  struct Way {
    const char* name;
    void (*end)();
    int exit_code;      // when it exits
    int signal_number;  // when a signal ends it
  };
  const Way ways[] = {
      {"SIGTERM", [] { raise(SIGTERM); }, 0, SIGTERM},
      {"SIGHUP", [] { raise(SIGHUP); }, 0, SIGHUP},
      {"SIGSEGV", [] { raise(SIGSEGV); }, 0, SIGSEGV},
      {"abort", [] { std::abort(); }, 0, SIGABRT},
      {"exit", [] { std::exit(3); }, 3, 0},
  };
  testing::FLAGS_gtest_death_test_style = "fast";
  for (const Way& way : ways) {
    auto run = [&] {
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      TerminalKeys keys(slave_);
      pc::linux_host::register_terminal_reset(slave_, "\x1b[0m\x1b[?25h");
      way.end();
    };
    if (way.signal_number != 0) {
      EXPECT_EXIT(run(), testing::KilledBySignal(way.signal_number), "") << way.name;
    } else {
      EXPECT_EXIT(run(), testing::ExitedWithCode(way.exit_code), "") << way.name;
    }
    EXPECT_TRUE(is_cooked()) << way.name;
    EXPECT_EQ(read_master(5000), "\x1b[0m\x1b[?25h") << way.name;
  }
}

// The suspend and quit keys typed on a terminal in raw mode do what the
// terminal would have done with them, had raw mode not turned its signals
// off, and only what it would have: its own keys (stty susp), and none with
// signals off (stty -isig). The keys are read in a child process, which
// stops or dies; it ends with the first key it is given as its exit code.
TEST_F(Pty, SuspendAndQuitKeysActOnTheProcessAsTheTerminalWould) {
  for (int signal_number : {SIGTSTP, SIGQUIT}) {
    struct sigaction now {};
    sigaction(signal_number, nullptr, &now);
    if (now.sa_handler == SIG_IGN)
      GTEST_SKIP() << "started with signal " << signal_number << " ignored";
  }
  enum class Outcome { key, stops, stops_twice, quits };
  struct Case {
    const char* name;
    void (*set_up)(termios&);
    uint8_t typed;
    bool polled;  // waits with key_available() first, as the console does
    Outcome outcome;
  };
  auto as_is = [](termios&) {};
  auto ctrl_y_suspends = [](termios& t) { t.c_cc[VSUSP] = 0x19; };
  auto no_signals = [](termios& t) { t.c_lflag &= ~tcflag_t(ISIG); };
  auto no_quit = [](termios& t) { t.c_cc[VQUIT] = _POSIX_VDISABLE; };
  const Case cases[] = {
      {"Ctrl-Z", as_is, 0x1A, false, Outcome::stops},
      {"Ctrl-Z while polled", as_is, 0x1A, true, Outcome::stops},
      {"Ctrl-Z again after continuing", as_is, 0x1A, false, Outcome::stops_twice},
      {"Ctrl-\\", as_is, 0x1C, false, Outcome::quits},
      {"Ctrl-\\ while polled", as_is, 0x1C, true, Outcome::quits},
      {"Ctrl-Y as the suspend key", ctrl_y_suspends, 0x19, false, Outcome::stops},
      {"Ctrl-Z when Ctrl-Y suspends", ctrl_y_suspends, 0x1A, false, Outcome::key},
      {"Ctrl-Z with signals off", no_signals, 0x1A, true, Outcome::key},
      {"Ctrl-\\ with signals off", no_signals, 0x1C, false, Outcome::key},
      {"Ctrl-\\ with no quit key", no_quit, 0x1C, false, Outcome::key},
  };
  const std::string& reset = reset_;
  for (const Case& c : cases) {
    termios before = cooked_;
    c.set_up(before);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &before), 0) << c.name;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A process group of its own, as a shell's job has: one that may stop.
      setpgid(0, 0);
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      TerminalKeys keys(slave_);
      pc::linux_host::register_terminal_reset(slave_, reset);
      if (c.polled) {
        while (!keys.key_available()) usleep(10'000);
      }
      _exit(keys.read_key());
    }
    int status = 0;
    // A child left waiting for a key is ended, so that a fault fails the
    // case instead of hanging the test.
    auto end_child = [&] {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    };
    if (!becomes_raw()) {
      ADD_FAILURE() << c.name << ": never in raw mode";
      end_child();
      continue;
    }
    write_all(master_, std::string(1, char(c.typed)));
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child) << c.name;
    switch (c.outcome) {
      case Outcome::key:
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.typed) << c.name;
        break;
      case Outcome::quits:
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT) << c.name;
        EXPECT_TRUE(has_mode(before)) << c.name;
        EXPECT_EQ(read_master(5000), reset) << c.name;
        break;
      case Outcome::stops:
      case Outcome::stops_twice:
        stops_and_goes_on(child, status, before, c.name, c.typed,
                          c.outcome == Outcome::stops_twice ? 2 : 1);
        break;
    }
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) end_child();
    tcsetattr(slave_, TCSANOW, &cooked_);
    read_master(0);
  }
}

// A suspend or quit key is taken out when the reader asks whether a key is
// waiting, never reported as one: the reader would then wait for a key that
// nobody has typed. With its signal ignored it does nothing at all.
TEST_F(Pty, ASignalKeyIsNeverAKeyWaiting) {
  for (auto [signal_number, typed] : {std::pair{SIGTSTP, "\x1a"}, std::pair{SIGQUIT, "\x1c"}}) {
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    TerminalKeys keys(slave_);
    sigaction(signal_number, &ignore, &old);
    write_all(master_, typed);
    pollfd arrived{slave_, POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, 5000), 1) << signal_number;
    EXPECT_FALSE(keys.key_available()) << signal_number;
    write_all(master_, "k");
    ASSERT_EQ(poll(&arrived, 1, 5000), 1) << signal_number;
    EXPECT_TRUE(keys.key_available()) << signal_number;
    EXPECT_EQ(keys.read_key(), 'k') << signal_number;
    sigaction(signal_number, &old, nullptr);
  }
}
