// Child programs run by DOS's load-and-run: the exit status each way a child
// can end, as the host reports it and as the parent program gets it.

#include "pc/linux/child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine.h"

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
    pc::host::ChildResult r =
        pc::host::run_child("/bin/sh", {"sh", "-c", std::string("echo started; ") + e.script}, {},
                            [&output](int, std::span<const uint8_t> bytes) {
                              output.append(bytes.begin(), bytes.end());
                            });
    EXPECT_TRUE(r.started) << e.script;
    EXPECT_EQ(r.exit_code, e.status) << e.script;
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

}  // namespace
