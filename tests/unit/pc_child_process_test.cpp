// Child programs run by DOS's load-and-run: the exit status each way a child
// can end, as the host reports it and as the parent program gets it.

#include "pc/linux/process/child_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/machine/machine.h"
#include "pc/services/run_hints.h"
#include "test_support.h"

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
// load, and the reason reaches the user as a hint line.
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
    pc::set_hint_sink(nullptr);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(m.dos.error(), 2);
    EXPECT_EQ(hints, std::vector<std::string>{"cannot run " + program + ": " + c.why});
  }
}

}  // namespace
