// DOS file services over host files: name rules, access rules, handles.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "pc/machine/machine.h"
#include "pc/program/dos.h"
#include "pc/program/stdio.h"
#include "pc/services/run_hints.h"
#include "test_support.h"

using namespace pc;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

// Runs with the scratch folder as the current folder, as DOS programs do.
class DosFiles : public ::testing::Test {
 protected:
  DosFiles() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
  }
  ~DosFiles() override { std::filesystem::current_path(previous_); }
  ScratchDir dir_;
  std::filesystem::path previous_;
  Machine m_;
};

}  // namespace

TEST_F(DosFiles, NamesFollowDosRules) {
  std::filesystem::create_directory("Sub");
  write_file("EE#1.$DT", {1, 2});
  write_file("Sub/titel.pcx", {3});
  write_file("MiXeD.Txt", {4});
  struct Case {
    const char* name;
    bool found;
  };
  for (Case c : {Case{"EE#1.$DT", true}, Case{"EE#1.$DT ", true}, Case{"ee#1.$dt", true},
                 Case{"C:EE#1.$DT", true}, Case{"sub\\TITEL.PCX", true},
                 Case{"SUB/Titel.Pcx", true}, Case{"mixed.txt", true}, Case{"MIXED.TXT", true},
                 Case{"EE#2.$DT", false}, Case{"nosuch\\x", false}, Case{"", false}}) {
    int h = m_.dos.open(c.name, 0);
    EXPECT_EQ(h >= 0, c.found) << c.name;
    if (h >= 0) {
      EXPECT_TRUE(m_.dos.close(h));
    }
  }
  m_.dos.open("nosuch\\x", 0);
  EXPECT_EQ(m_.dos.error(), 3);  // path not found
  m_.dos.open("EE#2.$DT", 0);
  EXPECT_EQ(m_.dos.error(), 2);  // file not found
}

TEST_F(DosFiles, ReadWriteSeekAndLength) {
  write_file("a.bin", {10, 20, 30, 40, 50});
  int h = dos::open("A.BIN", dos::read_write);
  ASSERT_GE(h, Dos::first_file_handle);
  EXPECT_EQ(dos::filelength(h), 5);
  uint8_t buf[8] = {};
  EXPECT_EQ(dos::read(h, buf, 2), 2);
  EXPECT_EQ(buf[1], 20);
  EXPECT_EQ(dos::lseek(h, 0, 0), 0);
  uint8_t word[2] = {0xAA, 0xBB};
  EXPECT_EQ(dos::write(h, word, 2), 2);
  EXPECT_EQ(dos::read(h, buf, 8), 3);  // fewer at the end of the file
  EXPECT_EQ(dos::read(h, buf, 8), 0);
  EXPECT_TRUE(dos::close(h));
  EXPECT_EQ(testing_support::read_file("a.bin"), (std::vector<uint8_t>{0xAA, 0xBB, 30, 40, 50}));
  EXPECT_EQ(dos::read(h, buf, 1), -1);  // a closed handle
  EXPECT_EQ(dos::error(), 6);
}

TEST_F(DosFiles, AccessRules) {
  write_file("ro.dat", {1});
  chmod("ro.dat", 0444);
  write_file("secret.dat", {1});
  chmod("secret.dat", 0200);
  std::filesystem::create_directory("folder");
  // Read-only by its owner write bit, whoever runs the program (root too).
  EXPECT_GE(m_.dos.open("ro.dat", 0), 0);
  EXPECT_EQ(m_.dos.open("ro.dat", 2), -1);
  EXPECT_EQ(m_.dos.error(), 5);
  EXPECT_EQ(m_.dos.open("secret.dat", 0), -1);
  EXPECT_EQ(m_.dos.open("folder", 0), -1);
  EXPECT_EQ(m_.dos.error(), 5);
  EXPECT_EQ(m_.dos.open("/dev/null", 0), -1);  // devices are not files
}

TEST_F(DosFiles, HandlesRunOut) {
  write_file("f", {1});
  int opened = 0;
  while (m_.dos.open("f", 0) >= 0) ++opened;
  EXPECT_EQ(opened, Dos::max_handles - Dos::first_file_handle);
  EXPECT_EQ(m_.dos.error(), 4);
}

TEST_F(DosFiles, CreateKeepsTheNameAsGivenOrReplacesTheExistingFile) {
  write_file("OLD.TXT", {1, 2, 3});
  int h = m_.dos.create("old.txt");
  ASSERT_GE(h, 0);
  m_.dos.close(h);
  EXPECT_EQ(std::filesystem::file_size("OLD.TXT"), 0u);
  EXPECT_FALSE(std::filesystem::exists("old.txt"));
  h = m_.dos.create("ErrorInf.$$$");
  ASSERT_GE(h, 0);
  m_.dos.close(h);
  EXPECT_TRUE(std::filesystem::exists("ErrorInf.$$$"));
}

// A stream the host refuses says why, as DOS's own calls do.
TEST_F(DosFiles, AStreamRefusedSaysWhyAsDosWould) {
  std::filesystem::create_directory("FOLDER");
  write_file("LOCKED.TXT", {'x'});
  std::filesystem::permissions("LOCKED.TXT", std::filesystem::perms(0444));
  struct Case {
    const char* path;
    const char* mode;
    pc::DosError error;
  };
  const Case cases[] = {
      {"MISSING.TXT", "rb", pc::DosError::file_not_found},
      {"LOCKED.TXT/NEW.TXT", "rb", pc::DosError::path_not_found},
      {"FOLDER", "rb", pc::DosError::access_denied},
      {"LOCKED.TXT", "wb", pc::DosError::access_denied},
      {"LOCKED.TXT", "r+b", pc::DosError::access_denied},
  };
  for (const Case& c : cases) {
    pc::DosResult<std::FILE*> opened = active_host().open_stream(c.path, c.mode);
    EXPECT_FALSE(opened) << c.path << " " << c.mode;
    EXPECT_EQ(opened.error(), c.error) << c.path << " " << c.mode;
  }
  pc::DosResult<std::FILE*> readable = active_host().open_stream("LOCKED.TXT", "rb");
  ASSERT_TRUE(readable) << "read-only is still readable";
  std::fclose(*readable);
}

// A create of a file that has other names gives only this name a new, empty
// file, with the old one's permission bits; the other names keep their
// content, wherever they are. Through a stream as well.
TEST_F(DosFiles, ACreateOfAFileWithOtherNamesReplacesTheNameOnly) {
  ScratchDir elsewhere;
  for (bool stream : {false, true}) {
    write_file(elsewhere.file("other"), {'k', 'e', 'e', 'p'});
    std::filesystem::permissions(elsewhere.file("other"), std::filesystem::perms(0640));
    std::filesystem::remove("REPORT.TXT");
    ASSERT_EQ(link(elsewhere.file("other").c_str(), "REPORT.TXT"), 0);
    if (stream) {
      pc::DosResult<std::FILE*> opened = active_host().open_stream("REPORT.TXT", "wb");
      ASSERT_TRUE(opened);
      std::FILE* f = *opened;
      std::fputs("new", f);
      std::fclose(f);
    } else {
      int h = m_.dos.create("REPORT.TXT");
      ASSERT_GE(h, 0);
      m_.dos.write(h, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("new"), 3));
      m_.dos.close(h);
    }
    EXPECT_EQ(testing_support::read_file(elsewhere.file("other")),
              (std::vector<uint8_t>{'k', 'e', 'e', 'p'}))
        << stream;
    EXPECT_EQ(testing_support::read_file("REPORT.TXT"), (std::vector<uint8_t>{'n', 'e', 'w'}))
        << stream;
    struct stat st;
    ASSERT_EQ(stat("REPORT.TXT", &st), 0);
    EXPECT_EQ(st.st_nlink, 1u) << stream;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << stream;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                          std::filesystem::directory_iterator()),
            1)
      << "nothing left beside";
}

// A create or truncate follows no link as the name's last part and no link
// on the way that leads out of the run's folder; it fails as access denied,
// with one line naming the link. Opening an existing file keeps following
// links for reading, and for changing it where a link leads to a file of the
// same name, as a linked sample folder needs.
TEST_F(DosFiles, ACreateFollowsNoPlantedLink) {
  ScratchDir elsewhere;
  write_file(elsewhere.file("victim"), {'v'});
  std::filesystem::create_directory("inside");
  ASSERT_EQ(symlink(elsewhere.file("victim").c_str(), "LINK.TXT"), 0);
  ASSERT_EQ(symlink(elsewhere.path().c_str(), "OUT"), 0);
  ASSERT_EQ(symlink("inside", "IN"), 0);
  std::vector<std::string> lines;
  pc::set_hint_sink([&lines](std::string_view line) { lines.emplace_back(line); });
  struct Case {
    const char* name;
    bool made;
    const char* link;  // named in the line when refused
  };
  for (Case c : {Case{"LINK.TXT", false, "LINK.TXT"}, Case{"OUT\\NEW.TXT", false, "OUT"},
                 Case{"OUT\\VICTIM", false, "OUT"}, Case{"IN\\NEW.TXT", true, nullptr},
                 Case{"NEW.TXT", true, nullptr}}) {
    lines.clear();
    int h = m_.dos.create(c.name);
    EXPECT_EQ(h >= 0, c.made) << c.name;
    if (h >= 0) {
      m_.dos.close(h);
      EXPECT_TRUE(lines.empty()) << c.name;
    } else {
      EXPECT_EQ(m_.dos.error(), 5) << c.name;  // access denied
      ASSERT_EQ(lines.size(), 1u) << c.name;
      EXPECT_NE(lines[0].find(c.link), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("link"), std::string::npos) << lines[0];
    }
  }
  pc::set_hint_sink(nullptr);
  EXPECT_EQ(testing_support::read_file(elsewhere.file("victim")), std::vector<uint8_t>{'v'});
  EXPECT_FALSE(std::filesystem::exists(elsewhere.file("NEW.TXT")));
  EXPECT_TRUE(std::filesystem::exists("inside/NEW.TXT"));
  // An existing file through the same links opens for reading; to be
  // changed only where the link leads to a file of its own name.
  struct Open {
    const char* name;
    dos::Access access;
    bool opens;
  };
  for (Open o : {Open{"LINK.TXT", dos::read_only, true}, Open{"LINK.TXT", dos::read_write, false},
                 Open{"OUT\\VICTIM", dos::read_write, true}}) {
    lines.clear();
    pc::set_hint_sink([&lines](std::string_view line) { lines.emplace_back(line); });
    int h = m_.dos.open(o.name, o.access);
    pc::set_hint_sink(nullptr);
    EXPECT_EQ(h >= 0, o.opens) << o.name << " " << int{o.access};
    EXPECT_EQ(lines.size(), o.opens ? 0u : 1u) << o.name;
    if (h >= 0) m_.dos.close(h);
  }
  EXPECT_EQ(testing_support::read_file(elsewhere.file("victim")), std::vector<uint8_t>{'v'});
}

TEST_F(DosFiles, AStreamReadsItsFileInPiecesOf64KiB) {
  // After the first byte is read, the file's later bytes are changed: those
  // within the first 64 KiB come from what the stream has read already.
  const long size = 200 * 1024;
  struct Case {
    long offset;
    int seen;
  };
  for (Case c : {Case{4096, 1}, Case{8192, 1}, Case{65535, 1}, Case{size - 1, 2}}) {
    write_file("big.pcx", std::vector<uint8_t>(static_cast<size_t>(size), 1));
    std::FILE* stream = dos::fopen("BIG.PCX", "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(dos::getc(stream), 1);
    {
      std::FILE* changer = std::fopen("big.pcx", "r+b");
      ASSERT_NE(changer, nullptr);
      std::fseek(changer, c.offset, SEEK_SET);
      std::fputc(2, changer);
      std::fclose(changer);
    }
    for (long at = 1; at < c.offset; ++at) dos::getc(stream);
    EXPECT_EQ(dos::getc(stream), c.seen) << c.offset;
    EXPECT_EQ(std::ftell(stream), c.offset + 1);
    std::fclose(stream);
  }
}

TEST_F(DosFiles, AStreamSeeksFromItsEndAndReportsItsEnd) {
  write_file("short.pcx", {10, 20, 30});
  std::FILE* stream = dos::fopen("SHORT.PCX", "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_NE(std::fseek(stream, -768, SEEK_END), 0);  // before the start
  EXPECT_EQ(std::fseek(stream, -1, SEEK_END), 0);
  EXPECT_EQ(dos::getc(stream), 30);
  EXPECT_EQ(dos::getc(stream), EOF);
  EXPECT_TRUE(std::feof(stream));
  EXPECT_EQ(std::fseek(stream, 0, SEEK_SET), 0);
  uint8_t bytes[4] = {};
  EXPECT_EQ(std::fread(bytes, 1, 4, stream), 3u);
  EXPECT_EQ(bytes[1], 20);
  EXPECT_EQ(std::fclose(stream), 0);
}
