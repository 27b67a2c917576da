// The DOS name rule over an in-memory tree of folders, in both shapes of
// drive C: the hosts give it: the whole file system (Linux) and one folder
// that is the drive's root and the current folder (the browser).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "pc/base/ascii.h"
#include "pc/dos/dos_names.h"

using namespace pc;

namespace {

// Folders held as lists of names in the order they were made, under a
// current folder of their own. `.` and `..` are the folder and its parent,
// `..` of "/" is "/", as a file system has them.
class MemoryFolders : public HostFolders {
 public:
  explicit MemoryFolders(std::string current) : current_(std::move(current)) { folders_["/"]; }

  // A file (or, ending in `/`, a folder) and the folders on its way.
  void add(const std::string& path) {
    std::string folder = "/";
    std::vector<std::string> parts = split(path);
    for (size_t i = 0; i < parts.size(); ++i) {
      bool is_folder = i + 1 < parts.size() || path.back() == '/';
      std::vector<std::string>& names = folders_[folder];
      if (std::find(names.begin(), names.end(), parts[i]) == names.end()) names.push_back(parts[i]);
      folder = join_host_path(folder, parts[i]);
      if (is_folder) folders_[folder];
    }
  }

  bool exists(const std::string& path) override {
    std::string at = normal(path);
    if (folders_.count(at)) return true;
    size_t slash = at.find_last_of('/');
    auto folder = folders_.find(slash == 0 ? "/" : at.substr(0, slash));
    if (folder == folders_.end()) return false;
    const std::vector<std::string>& names = folder->second;
    return std::find(names.begin(), names.end(), at.substr(slash + 1)) != names.end();
  }
  void each_name(const std::string& folder,
                 const std::function<bool(const std::string& name)>& each) override {
    auto found = folders_.find(normal(folder));
    if (found == folders_.end()) return;
    for (const std::string& name : found->second)
      if (each(name)) return;
  }

 private:
  static std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
      size_t slash = std::min(path.find('/', start), path.size());
      if (slash > start) parts.push_back(path.substr(start, slash - start));
      start = slash + 1;
    }
    return parts;
  }
  // The absolute path without `.` and `..`.
  std::string normal(const std::string& path) const {
    std::string absolute = !path.empty() && path[0] == '/' ? path : current_ + "/" + path;
    std::vector<std::string> kept;
    for (const std::string& part : split(absolute)) {
      if (part == ".") continue;
      if (part == "..") {
        if (!kept.empty()) kept.pop_back();
        continue;
      }
      kept.push_back(part);
    }
    std::string out;
    for (const std::string& part : kept) out += "/" + part;
    return out.empty() ? "/" : out;
  }

  std::string current_;
  std::map<std::string, std::vector<std::string>> folders_;
};

// A name, and the host path it resolves to or the DOS error.
struct Case {
  const char* name;
  const char* path;  // null when it fails
  DosError error = DosError::none;
};

void expect_cases(HostFolders& folders, const DosDrive& drive, bool for_create,
                  std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    DosResult<std::string> r = resolve_dos_name(folders, drive, c.name, for_create);
    if (c.path) {
      EXPECT_TRUE(r.ok()) << '"' << c.name << "\": error " << static_cast<int>(r.error());
      if (r.ok()) {
        EXPECT_EQ(r.value(), c.path) << '"' << c.name << '"';
      }
    } else {
      EXPECT_FALSE(r.ok()) << '"' << c.name << "\" resolved to " << (r.ok() ? r.value() : "");
      EXPECT_EQ(r.error(), c.error) << '"' << c.name << '"';
    }
  }
}

constexpr DosError not_found = DosError::file_not_found;
constexpr DosError no_path = DosError::path_not_found;

// The browser's drive: the run folder /c is the root and the current
// folder; the page's other folders lie outside the drive.
class BrowserDrive : public ::testing::Test {
 protected:
  BrowserDrive() : folders_("/c") {
    for (const char* path :
         {"/c/EE#1.$DT", "/c/MiXeD.Txt", "/c/lower.txt", "/c/Sub/titel.pcx", "/c/Sub/Deep/Wort.Dat",
          "/c/Leer/", "/SECRET.TXT", "/tmp/x", "/c/Doppel.Txt", "/c/doppel.txt", "/c/DOPPEL.TXT",
          "/c/Paar.Dat", "/c/pAAR.dAT"})
      folders_.add(path);
  }
  MemoryFolders folders_;
  DosDrive drive_{.root = "/c", .current = "/c"};
};

// Linux's drive: the whole file system, names without `\` from the
// process's current folder ("").
class LinuxDrive : public ::testing::Test {
 protected:
  LinuxDrive() : folders_("/home/run") {
    for (const char* path :
         {"/home/run/EE#1.$DT", "/home/run/MiXeD.Txt", "/home/other/Teil.Dat", "/etc/passwd"})
      folders_.add(path);
  }
  MemoryFolders folders_;
  DosDrive drive_{.root = "/", .current = ""};
};

}  // namespace

TEST_F(BrowserDrive, EachPartAsGivenInUpperOrLowerCaseOrAnyCase) {
  expect_cases(folders_, drive_, false,
               {{"EE#1.$DT", "/c/EE#1.$DT"},
                {"EE#1.$DT   ", "/c/EE#1.$DT"},
                {"ee#1.$dt", "/c/EE#1.$DT"},
                {"LOWER.TXT", "/c/lower.txt"},
                {"mixed.txt", "/c/MiXeD.Txt"},
                {"MIXED.TXT", "/c/MiXeD.Txt"},
                {"sub\\TITEL.PCX", "/c/Sub/titel.pcx"},
                {"SUB/Titel.Pcx", "/c/Sub/titel.pcx"},
                {"sub\\deep\\wort.dat", "/c/Sub/Deep/Wort.Dat"},
                // Of several spellings: the name as given, then in upper case,
                // then in lower case, then the first in the folder's order.
                {"doppel.txt", "/c/doppel.txt"},
                {"Doppel.txt", "/c/DOPPEL.TXT"},
                {"PAAR.DAT", "/c/Paar.Dat"},
                {"sub\\\\deep\\wort.dat", "/c/Sub/Deep/Wort.Dat"},
                {"EE#2.$DT", nullptr, not_found},
                {"nosuch\\x", nullptr, no_path},
                {"sub\\nosuch\\x", nullptr, no_path},
                {"sub\\", nullptr, no_path},
                {"", nullptr, not_found},
                {"   ", nullptr, not_found}});
}

TEST_F(BrowserDrive, TheDriveAndALeadingBackslashNameItsRoot) {
  expect_cases(folders_, drive_, false,
               {{"C:EE#1.$DT", "/c/EE#1.$DT"},
                {"c:\\ee#1.$dt", "/c/EE#1.$DT"},
                {"\\Sub\\titel.pcx", "/c/Sub/titel.pcx"},
                {"\\SECRET.TXT", nullptr, not_found},
                {"\\tmp\\x", nullptr, no_path},
                {"1:EE#1.$DT", nullptr, not_found}});
}

TEST_F(BrowserDrive, DotsAreTakenAsGivenAndNeverLeaveTheDrive) {
  expect_cases(folders_, drive_, false,
               {{".\\EE#1.$DT", "/c/./EE#1.$DT"},
                {"Sub\\..\\mixed.txt", "/c/Sub/../MiXeD.Txt"},
                {"sub\\deep\\..\\..\\lower.txt", "/c/Sub/Deep/../../lower.txt"},
                {"..\\EE#1.$DT", "/c/EE#1.$DT"},
                {"\\..\\..\\sub\\titel.pcx", "/c/Sub/titel.pcx"},
                {"..\\SECRET.TXT", nullptr, not_found},
                {"C:\\..\\SECRET.TXT", nullptr, not_found},
                {"sub\\..\\..\\SECRET.TXT", nullptr, not_found},
                {"sub\\deep\\..\\..\\..\\tmp\\x", nullptr, no_path}});
}

TEST_F(BrowserDrive, ACreatedNameKeepsItsLastPartAsGiven) {
  expect_cases(folders_, drive_, true,
               {{"ERRORINF.$$$", "/c/ERRORINF.$$$"},
                {"sub\\Neu.Dat", "/c/Sub/Neu.Dat"},
                {"ee#1.$dt", "/c/EE#1.$DT"},
                {"..\\neu.dat", "/c/neu.dat"},
                {"leer\\x", "/c/Leer/x"},
                {"nosuch\\neu.dat", nullptr, no_path},
                {"", nullptr, not_found}});
}

TEST_F(LinuxDrive, NamesStartAtTheCurrentFolderOrTheFileSystemsRoot) {
  expect_cases(folders_, drive_, false,
               {{"EE#1.$DT", "EE#1.$DT"},
                {"mixed.txt", "MiXeD.Txt"},
                {"C:ee#1.$dt", "EE#1.$DT"},
                {"..\\other\\teil.dat", "../other/Teil.Dat"},
                {".\\..\\OTHER\\TEIL.DAT", "./../other/Teil.Dat"},
                {"\\etc\\PASSWD", "/etc/passwd"},
                {"\\..\\etc\\passwd", "/../etc/passwd"},
                {"\\nosuch\\x", nullptr, no_path},
                {"..\\nosuch", nullptr, not_found}});
  expect_cases(folders_, drive_, true, {{"..\\other\\Neu", "../other/Neu"}});
}

TEST(DosNames, LettersAreComparedWithoutTheirCase) {
  struct Pair {
    const char* a;
    const char* b;
    bool same;
  };
  for (Pair p :
       {Pair{"QUORBO$", "quorbo$", true}, Pair{"SpkPlay", "SPKPLAY", true},
        Pair{"VELORIN", "VELORI", false}, Pair{"\xe4", "\xc4", false}, Pair{"A[", "a{", false}})
    EXPECT_EQ(equal_ignoring_case(p.a, p.b), p.same) << p.a << " " << p.b;
}

TEST(DosNames, CaseFoldsOnlyTheLettersOfAscii) {
  // The bytes next to A-Z and a-z, and code page 437's letters, stay as they are.
  EXPECT_EQ(ascii_upper(std::string("@az[`{\x84\x8e")), "@AZ[`{\x84\x8e");
  EXPECT_EQ(ascii_lower(std::string("@AZ[`{\x84\x8e")), "@az[`{\x84\x8e");
  struct Affix {
    const char* name;
    const char* part;
    bool starts;
    bool ends;
  };
  for (Affix a : {Affix{"comspec=C:\\COMMAND.COM", "COMSPEC", true, false},
                  Affix{"PICTURE.Png", ".png", false, true}, Affix{"png", ".png", false, false},
                  Affix{"COMSPE", "COMSPEC", false, false}, Affix{"X", "", true, true}}) {
    EXPECT_EQ(starts_with_ignoring_case(a.name, a.part), a.starts) << a.name << " " << a.part;
    EXPECT_EQ(ends_with_ignoring_case(a.name, a.part), a.ends) << a.name << " " << a.part;
  }
}
