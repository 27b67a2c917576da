// The installer's runtime services and step arithmetic on the emulated PC.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "installer/runtime.h"
#include "installer/velorin.h"
#include "pc/machine/machine.h"
#include "test_support.h"

using namespace pc;

namespace {

struct Ended : std::runtime_error {
  explicit Ended(int c) : std::runtime_error("ended"), code(c) {}
  int code;
};

// A machine in fast pacing with the runtime started on it.
class Runtime : public ::testing::Test {
 protected:
  explicit Runtime(std::string profile = "at") : machine_(make_settings(profile)) {
    machine_.end_process = [](int code) { throw Ended(code); };
    StartUp();
  }
  static Settings make_settings(const std::string& profile) {
    Settings s;
    s.machine = profile;
    return s;
  }
  TextCell cell(int row, int column) { return machine_.vga.text_cell(row * 80 + column); }
  std::string row_text(int row, int from, int count) {
    std::string text;
    for (int c = from; c < from + count; ++c) text += static_cast<char>(cell(row, c).character);
    return text;
  }
  Machine machine_;
};

uint16_t word() {
  return static_cast<uint16_t>(TimingWord[0] | TimingWord[1] << 8);
}
void set_word(uint16_t w) {
  TimingWord[0] = static_cast<uint8_t>(w);
  TimingWord[1] = static_cast<uint8_t>(w >> 8);
}

}  // namespace

TEST_F(Runtime, RandomBelowStartsFromItsFixedSeed) {
  const uint16_t expected[] = {13, 6, 1, 5, 14, 4, 16, 6};
  for (uint16_t e : expected) EXPECT_EQ(RandomBelow(17), e);
  StartUp();  // unseeded again
  EXPECT_EQ(RandomBelow(0), 8683);
}

TEST(Steps, ByteArithmetic) {
  struct Case {
    bool slower;
    uint16_t before, after;
  };
  const Case cases[] = {
      {true, 0x05CC, 0x05FE},   // low 204: +50
      {true, 0x05CD, 0x0600},   // low 205: carry, +51
      {true, 0x05FF, 0x0632},   // low 255: 50, high + 1
      {true, 0xFFCD, 0x0000},   // the high byte wraps
      {false, 0x0533, 0x0501},  // low 51: -50
      {false, 0x0532, 0x04FF},  // low 50: borrow, -51
      {false, 0x0500, 0x04CD},  // low 0: 205, high - 1
      {false, 0x0010, 0xFFDD},  // the high byte wraps
  };
  for (const Case& c : cases) {
    set_word(c.before);
    c.slower ? SlowerStep() : FasterStep();
    EXPECT_EQ(word(), c.after) << std::hex << c.before << (c.slower ? " slower" : " faster");
  }
  // The two points where a step and its opposite do not cancel.
  set_word(0x0300);
  SlowerStep();
  FasterStep();
  EXPECT_EQ(word(), 0x02FF);
  set_word(0x03FF);
  FasterStep();
  SlowerStep();
  EXPECT_EQ(word(), 0x0400);
}

TEST(Steps, NetStepsForEveryCounter) {
  struct Case {
    int16_t counter;
    uint16_t before, after;
  };
  const Case cases[] = {
      {130, 0x1234, 0x1234},
      {129, 0x0210, 0x0242},
      {129, 0x02E0, 0x0313},
      {132, 0x0364, 0x02FF},
  };
  for (const Case& c : cases) {
    set_word(c.before);
    ApplySteps(c.counter);
    EXPECT_EQ(word(), c.after) << c.counter;
  }
  // Far below 0 and above 255: as many single steps as the difference.
  for (int16_t counter : {int16_t{-1}, int16_t{256}, int16_t{-500}, int16_t{1000}}) {
    set_word(0x6789);
    ApplySteps(counter);
    uint16_t net = word();
    set_word(0x6789);
    for (int i = 0; i < std::abs(counter - 130); ++i) counter > 130 ? FasterStep() : SlowerStep();
    EXPECT_EQ(net, word()) << counter;
  }
}

TEST_F(Runtime, WindowWriterWrapsAtTheRightColumnAndDropsTheRest) {
  TextAttr = 3;
  SetCursor(2, 79);
  WrText("abc");
  EXPECT_EQ(row_text(1, 78, 2), "ab");
  EXPECT_EQ(cell(2, 0).character, ' ');  // "c" is dropped
  EXPECT_EQ(machine_.vga.cursor().row, 2);
  EXPECT_EQ(machine_.vga.cursor().column, 0);
  // At the bottom row the window scrolls up, the new line in attribute 7.
  TextAttr = 14;
  SetCursor(25, 1);
  WrText("bottom");
  SetCursor(25, 80);
  WrText("z!");
  EXPECT_EQ(row_text(23, 0, 6), "bottom");
  EXPECT_EQ(cell(23, 79).character, 'z');
  EXPECT_EQ(cell(24, 0).attribute, 0x07);
  EXPECT_EQ(machine_.vga.cursor().row, 24);
}

TEST_F(Runtime, AttributesControlBytesAndSizes) {
  struct Case {
    uint16_t attr;
    uint8_t cell;
  };
  for (Case c : {Case{16, 0x80}, Case{17, 0x81}, Case{15, 0x0F}, Case{0x2A, 0x0A}}) {
    TextAttr = c.attr;
    SetCursor(5, 1);
    WrText("A");
    EXPECT_EQ(cell(4, 0).attribute, c.cell) << c.attr;
  }
  static const char dash[1] = {'-'};  // no NUL: size 1 writes exactly one
  SetCursor(6, 1);
  WrText(dash);
  EXPECT_EQ(row_text(5, 0, 2), "- ");
  SetCursor(7, 1);
  WrText("x\ty\r\nz");  // a tab is a visible character; CR and LF move
  EXPECT_EQ(cell(6, 1).character, '\t');
  EXPECT_EQ(row_text(7, 0, 1), "z");
}

TEST_F(Runtime, TonesOnCounterTwo) {
  testing_support::ScratchDir dir;
  auto trace = testing_support::file_trace(dir.file("t"));
  machine_.set_trace(std::move(trace));
  ToneOn(10);  // too low: nothing
  ToneOn(19);
  ToneOn(4800);  // pitch change without a gap: no new control word
  ToneOff();
  machine_.set_trace(nullptr);
  std::vector<std::string> outs;
  for (auto& e : testing_support::read_port_trace(dir.file("t"))) {
    if (!e.out) continue;
    char text[16];
    // Bits 4 to 7 of port B are read-only: compare what the write sets.
    std::snprintf(text, sizeof text, "%02x=%02x", e.port,
                  e.port == 0x61 ? e.value & 0x0F : e.value);
    outs.push_back(text);
  }
  // 1193181 div 19 = 62799 = 0xF54F; div 4800 = 248 = 0x00F8.
  std::vector<std::string> expected = {"61=03", "43=b6", "42=4f", "42=f5",
                                       "42=f8", "42=00", "61=00"};
  EXPECT_EQ(outs, expected);
  EXPECT_FALSE(machine_.speaker.input());
}

class RuntimeOnProfile : public Runtime, public ::testing::WithParamInterface<const char*> {
 protected:
  RuntimeOnProfile() : Runtime(GetParam()) {}
};

TEST_P(RuntimeOnProfile, WaitLastsItsTimeOnEveryMachine) {
  Picos start = machine_.clock.now();
  Wait(1000);
  double seconds = static_cast<double>(machine_.clock.now() - start) / ps_per_s;
  EXPECT_NEAR(seconds, 1.0, 0.02) << "delay count " << DelayCount;
  start = machine_.clock.now();
  Wait(0);
  EXPECT_LT(machine_.clock.now() - start, ps_per_us * 100);
}

INSTANTIATE_TEST_SUITE_P(Machines, RuntimeOnProfile, ::testing::Values("xt", "at", "386", "486"));

// The host the tests run on, but with a wall clock of its own that moves
// only when the pacer sleeps: a paced run's waiting is then exact.
class SleepingHost : public Host {
 public:
  SleepingHost() : inner_(active_host()) { set_host(*this); }
  ~SleepingHost() override { set_host(inner_); }
  uint64_t wall_ns() override { return now_ns_; }
  void sleep_ns(uint64_t ns) override { now_ns_ += ns; }

  DosResult<std::string> resolve_dos_name(std::string_view name, bool for_create) override {
    return inner_.resolve_dos_name(name, for_create);
  }
  DosResult<int> open_file(const std::string& path, uint8_t access) override {
    return inner_.open_file(path, access);
  }
  DosResult<int> create_file(const std::string& path) override { return inner_.create_file(path); }
  DosResult<int64_t> read_file(int file, std::span<uint8_t> buffer) override {
    return inner_.read_file(file, buffer);
  }
  DosResult<int64_t> write_file(int file, std::span<const uint8_t> bytes) override {
    return inner_.write_file(file, bytes);
  }
  DosResult<int64_t> seek_file(int file, int64_t offset, int whence) override {
    return inner_.seek_file(file, offset, whence);
  }
  bool close_file(int file) override { return inner_.close_file(file); }
  DosResult<std::FILE*> open_stream(const std::string& path, const char* mode) override {
    return inner_.open_stream(path, mode);
  }
  std::optional<std::string> find_program(const std::string& name,
                                          const std::string& program_path) override {
    return inner_.find_program(name, program_path);
  }
  Result<int> run_child(const std::string& path, const std::vector<std::string>& args,
                        const EnvironmentChanges& env, const ChildOutput& output) override {
    return inner_.run_child(path, args, env, output);
  }
  std::vector<std::string> environment() override { return inner_.environment(); }

 private:
  Host& inner_;
  uint64_t now_ns_ = 0;
};

// Paced, the calibration runs unheld by the wall clock, and what follows it
// is paced from where it ended: a wait of a second takes a second, no more.
// A wait on the host moves virtual time on by the wall clock's time where
// the run is paced, and unpaced only for a person's key: keys given
// beforehand and a child's run then take no wall-clock time.
TEST(PacedRuntime, WaitsFollowTheWallClockWherePacedOrForAPerson) {
  struct Case {
    bool realtime;
    Pacer::Wait wait;
    bool follows;
  };
  for (const Case& c :
       {Case{true, Pacer::Wait::for_a_person, true}, Case{true, Pacer::Wait::for_the_host, true},
        Case{false, Pacer::Wait::for_a_person, true},
        Case{false, Pacer::Wait::for_the_host, false}}) {
    SleepingHost host;
    Machine m;
    m.pacer.set_realtime(c.realtime);
    uint64_t since = host.wall_ns();
    host.sleep_ns(5'000'000);
    Picos before = m.clock.now();
    m.pacer.waited_since(since, c.wait);
    EXPECT_EQ(m.clock.now() - before, c.follows ? 5 * ps_per_ms : 0)
        << "realtime " << c.realtime << ", for a person " << (c.wait == Pacer::Wait::for_a_person);
  }
}

TEST(PacedRuntime, TheCalibrationLeavesNoWaitBehind) {
  SleepingHost host;
  Machine m;
  m.end_process = [](int code) { throw Ended(code); };
  m.pacer.set_realtime(true);
  StartUp();
  double started_s = static_cast<double>(m.clock.now()) / ps_per_s;
  EXPECT_GT(started_s, 0.1) << "the calibration's two timer ticks and more";
  EXPECT_LT(static_cast<double>(host.wall_ns()) / 1e9, 0.03) << "no waiting for the calibration";
  uint64_t wall_before = host.wall_ns();
  Picos virtual_before = m.clock.now();
  Wait(1000);
  double waited_s = static_cast<double>(host.wall_ns() - wall_before) / 1e9;
  double emulated_s = static_cast<double>(m.clock.now() - virtual_before) / ps_per_s;
  EXPECT_NEAR(emulated_s, 1.0, 0.02);
  EXPECT_NEAR(waited_s, emulated_s, 0.025) << "paced after the calibration, as if it had not been";
}

TEST_F(Runtime, QuietFileOperations) {
  testing_support::ScratchDir dir;
  std::string missing = dir.file("MISSING.$DT");
  uint64_t screen = machine_.vga.text_version();
  EXPECT_EQ(IOCheck, 1);
  IOCheck = 0;
  EXPECT_EQ(Open(static_cast<uint16_t>(missing.size() + 1), missing.c_str()), 0xFFFF);
  EXPECT_EQ(FileError, 2);
  EXPECT_EQ(machine_.vga.text_version(), screen);  // nothing on the screen
  uint8_t buffer[2];
  EXPECT_EQ(RdBin(0xFFFF, buffer, 2, 2), 0xFFFF);
  EXPECT_EQ(FileError, 6);
  Close(0xFFFF);
  // A read-only file cannot be opened for reading and writing.
  std::string ro = dir.file("RO.$DT");
  testing_support::write_file(ro, {1, 2});
  chmod(ro.c_str(), 0444);
  EXPECT_EQ(Open(static_cast<uint16_t>(ro.size() + 1), ro.c_str()), 0xFFFF);
  // Trailing blanks of a name are ignored by DOS.
  std::string rw = dir.file("EE#1.$DT");
  testing_support::write_file(rw, {1, 2, 3});
  std::string field = rw + " ";
  uint16_t h = Open(static_cast<uint16_t>(field.size() + 1), field.c_str());
  ASSERT_NE(h, 0xFFFF);
  EXPECT_EQ(RdBin(h, buffer, 2, 2), 2);
  Seek(h, 0);
  const uint8_t word_bytes[2] = {9, 8};
  WrBin(h, word_bytes, 2, 2);
  Close(h);
  EXPECT_EQ(testing_support::read_file(rw), (std::vector<uint8_t>{9, 8, 3}));
  // With IOCheck on, a failing operation is a runtime error with its code.
  IOCheck = 1;
  try {
    Open(static_cast<uint16_t>(missing.size() + 1), missing.c_str());
    FAIL() << "no runtime error";
  } catch (const Ended& e) {
    EXPECT_EQ(e.code, 2);
  }
}

TEST_F(Runtime, ACommandTooLongIsRuntimeError75) {
  testing_support::ScratchDir dir;  // the report file lands in the current folder
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::string command(124, 'x');
  try {
    RunCommand(static_cast<uint16_t>(command.size() + 1), command.c_str());
    ADD_FAILURE() << "no runtime error";
  } catch (const Ended& e) {
    EXPECT_EQ(e.code, 75);
  }
  EXPECT_TRUE(std::filesystem::exists("ERRORINF.$$$"));
  std::filesystem::current_path(previous);
}
