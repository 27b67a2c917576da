// Keys as DOS console input sees them: the bytes of a pipe unchanged, a
// terminal's escape sequences as extended keys, and the terminal put back on
// every way out.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pc/host/terminal_keys.h"
#include "pc/host/terminal_restore.h"

using pc::host::TerminalKeys;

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
  bool is_cooked() {
    termios now{};
    tcgetattr(slave_, &now);
    return now.c_lflag == cooked_.c_lflag && now.c_iflag == cooked_.c_iflag;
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

  int master_ = -1, slave_ = -1;
  termios cooked_{};
};

}  // namespace

TEST(PipedKeys, AreTheBytesUnchangedThenTheEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  write_all(fds[1], std::string("A\x1b[A\xe0\x00\r\n\x7f", 9));
  close(fds[1]);
  TerminalKeys keys(fds[0]);
  EXPECT_FALSE(keys.is_terminal());
  std::vector<int> got;
  for (int i = 0; i < 9; ++i) got.push_back(keys.read_key());
  EXPECT_EQ(got, (std::vector<int>{'A', 27, '[', 'A', 0xE0, 0, 13, 10, 0x7F}));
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
      pc::host::register_terminal_reset(slave_, "\x1b[0m\x1b[?25h");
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
