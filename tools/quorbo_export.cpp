// quorbo-export: every sample of a folder as a WAV file and every picture as
// a PNG file, into a folder or a zip.
//
// Each file is made by the single program as a user would run it (spkplay
// with QUORBO_SOUND=FILE.wav, pixshau with QUORBO_VIDEO=FILE.png, the fast
// clock, the caller's machine profile), so that every file is byte for byte
// what that program writes; as many run at once as the machine has cores.
// A zip is written by the kit's own writer: the WAV files deflated by
// libdeflate, the PNG files, deflated already, stored.

#include <dirent.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/base/ascii.h"
#include "pc/base/shown_name.h"
#include "pc/linux/run/out_of_memory.h"
#include "pc/linux/run/standard_descriptors.h"
#include "pc/posix/output_file.h"
#include "pc/services/settings.h"

extern char** environ;

namespace {

constexpr const char* kUsage =
    "Usage: quorbo-export [OPTION]... FOLDER OUTPUT\n"
    "Makes every sample file of FOLDER (*.$DT, *.$MS) into a WAV file of its\n"
    "sound and every picture (*.PCX) into a PNG file of what PIXSHAU shows,\n"
    "each the same file that spkplay or pixshau writes on the same machine\n"
    "profile, named NAME.wav or NAME.png. OUTPUT is a folder, made if it is\n"
    "missing, or a file whose name ends in .zip. Each file left out is named\n"
    "on standard error, with why.\n"
    "\n"
    "  -j, --jobs N      run N programs at once (default: one per core)\n"
    "  --machine=NAME    the machine profile: xt, at, 386 or 486 (default at,\n"
    "                    or QUORBO_MACHINE)\n"
    "  -h, --help        show this help\n"
    "  --version         show the version\n";

constexpr int kUsageStatus = 2;
constexpr int kLeftOutStatus = 1;

enum class Kind { sample, picture, other };

Kind kind_of(std::string_view name) {
  if (pc::ends_with_ignoring_case(name, ".$DT") || pc::ends_with_ignoring_case(name, ".$MS"))
    return Kind::sample;
  if (pc::ends_with_ignoring_case(name, ".PCX")) return Kind::picture;
  return Kind::other;
}

void say(const std::string& line) {
  std::fprintf(stderr, "quorbo-export: %s\n", line.c_str());
}

// The folder this program lies in: spkplay and pixshau are looked for there
// first, so that a build's programs run together.
std::string own_folder() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

std::string program_path(const std::string& name) {
  std::string beside = own_folder() + "/" + name;
  if (access(beside.c_str(), X_OK) == 0) return beside;
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "";
  while (!folders.empty()) {
    size_t colon = std::min(folders.find(':'), folders.size());
    std::string candidate = std::string(folders.substr(0, colon)) + "/" + name;
    if (colon > 0 && access(candidate.c_str(), X_OK) == 0) return candidate;
    folders.remove_prefix(std::min(colon + 1, folders.size()));
  }
  return "";
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char* here = getcwd(nullptr, 0);
  if (!here) return path;
  std::string whole = std::string(here) + "/" + path;
  std::free(here);
  return whole;
}

// The cores this process may run on.
int core_count() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

// One file to make: its name in the folder, the program that makes it and
// the file it writes.
struct Job {
  std::string name;
  Kind kind;
  std::string output;  // the program's output file, absolute
  pid_t pid = 0;
  int log = -1;  // what the program wrote on standard output and error
};

// Starts the job's program in `folder`, its standard output and error into
// a file of no name.
bool start(Job& job, const std::string& folder, const std::string& spkplay,
           const std::string& pixshau) {
  job.log = memfd_create("quorbo-export", MFD_CLOEXEC);
  if (job.log < 0) return false;
  bool sample = job.kind == Kind::sample;
  std::string sound = std::string("QUORBO_SOUND=") + (sample ? job.output : "none");
  std::string video = std::string("QUORBO_VIDEO=") + (sample ? "none" : job.output);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("QUORBO_SOUND=") || entry.starts_with("QUORBO_VIDEO=") ||
        entry.starts_with("QUORBO_CLOCK=") || entry.starts_with("QUORBO_TRACE="))
      continue;
    env.emplace_back(entry);
  }
  env.push_back(sound);
  env.push_back(video);
  env.emplace_back("QUORBO_CLOCK=fast");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string& program = sample ? spkplay : pixshau;
  std::string argv0 = sample ? "spkplay" : "pixshau";
  std::vector<char*> argv = {argv0.data(), job.name.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, job.log, 1);
  posix_spawn_file_actions_adddup2(&actions, job.log, 2);
  int rc = posix_spawn(&job.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return false;
  }
  return true;
}

// The first line the program wrote, without the program's name before it.
std::string first_line(int fd) {
  char text[512];
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return "";
  std::string line(text, static_cast<size_t>(n));
  line = line.substr(0, line.find('\n'));
  for (std::string_view program : {"spkplay: ", "pixshau: "})
    if (line.starts_with(program)) line = line.substr(program.size());
  return line;
}

// Why the job made no file, or nothing when it made one.
std::optional<std::string> outcome(const Job& job, int status) {
  struct stat st;
  bool made = stat(job.output.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && made) return std::nullopt;
  std::string said = first_line(job.log);
  if (WIFSIGNALED(status)) return "the program ended on signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (job.kind == Kind::sample) return std::string("it plays no sound");
    return std::string("it shows no picture");
  }
  if (said.empty()) {
    if (job.kind == Kind::picture) return std::string("pixshau takes it for no PCX picture");
    return "spkplay ended with status " + std::to_string(WEXITSTATUS(status));
  }
  return said;
}

// The progress bar on a terminal: one line, drawn anew for each file done.
class Progress {
 public:
  explicit Progress(size_t total) : total_(total), shown_(isatty(2) && total > 0) {}
  void draw(size_t done) {
    if (!shown_) return;
    winsize size{};
    int columns = ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    std::string count = " " + std::to_string(done) + "/" + std::to_string(total_);
    int width = std::max(10, std::min(50, columns - static_cast<int>(count.size()) - 3));
    auto filled = static_cast<int>(done * static_cast<size_t>(width) / total_);
    std::string bar = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(width - filled), ' ') + "]" + count;
    std::fputs(bar.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
  }
  // A line said while the bar is there: the bar goes, the line stays above
  // it.
  void clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

 private:
  size_t total_;
  bool shown_;
  bool drawn_ = false;
};

// A zip file of the made files, in the order added.
class Zip {
 public:
  explicit Zip(std::unique_ptr<pc::posix::OutputFile> out)
      : out_(std::move(out)), compressor_(libdeflate_alloc_compressor(6)) {}
  ~Zip() {
    if (compressor_) libdeflate_free_compressor(compressor_);
  }
  Zip(const Zip&) = delete;
  Zip& operator=(const Zip&) = delete;

  // Adds `data` under `name`; deflated, if asked, where that makes it
  // smaller.
  bool add(const std::string& name, const std::vector<uint8_t>& data, time_t modified,
           bool deflate) {
    uint32_t crc = static_cast<uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
    std::vector<uint8_t> packed;
    uint16_t method = 0;
    if (deflate && compressor_ && data.size() > 64) {
      packed.resize(libdeflate_deflate_compress_bound(compressor_, data.size()));
      size_t n = libdeflate_deflate_compress(compressor_, data.data(), data.size(), packed.data(),
                                             packed.size());
      if (n > 0 && n < data.size()) {
        packed.resize(n);
        method = 8;
      }
    }
    const std::vector<uint8_t>& body = method == 8 ? packed : data;
    if (data.size() >= 0xFFFFFFFFu || offset_ + body.size() + 30 + name.size() >= 0xFFFFFFFFu ||
        entries_.size() >= 0xFFFF) {
      error_ = "the zip grows beyond what a zip without its 64-bit extension holds";
      return false;
    }
    Entry e{name,
            crc,
            static_cast<uint32_t>(body.size()),
            static_cast<uint32_t>(data.size()),
            method,
            dos_time(modified),
            static_cast<uint32_t>(offset_)};
    std::vector<uint8_t> head;
    put32(head, 0x04034b50);
    put_common(head, e);
    head.insert(head.end(), name.begin(), name.end());
    if (!write(head) || !write(body)) return false;
    entries_.push_back(std::move(e));
    return true;
  }

  // The central directory and its end, then the file put in place.
  bool finish() {
    std::vector<uint8_t> dir;
    for (const Entry& e : entries_) {
      put32(dir, 0x02014b50);
      put16(dir, 20);  // made by: version 2.0
      put_common(dir, e);
      put16(dir, 0);  // comment length
      put16(dir, 0);  // disk number
      put16(dir, 0);  // internal attributes
      put32(dir, 0);  // external attributes
      put32(dir, e.offset);
      dir.insert(dir.end(), e.name.begin(), e.name.end());
    }
    uint32_t at = static_cast<uint32_t>(offset_);
    std::vector<uint8_t> end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<uint16_t>(entries_.size()));
    put16(end, static_cast<uint16_t>(entries_.size()));
    put32(end, static_cast<uint32_t>(dir.size()));
    put32(end, at);
    put16(end, 0);
    if (!write(dir) || !write(end)) return false;
    if (pc::Outcome done = out_->commit(); !done) {
      error_ = done.error();
      return false;
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  struct Entry {
    std::string name;
    uint32_t crc, packed, size;
    uint16_t method;
    uint32_t time;  // DOS date in the high half, time in the low
    uint32_t offset;
  };

  static void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
  }
  static void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, static_cast<uint16_t>(x));
    put16(v, static_cast<uint16_t>(x >> 16));
  }
  // What the local header and the directory entry share, from "version
  // needed" to the name's length and the extra field's.
  static void put_common(std::vector<uint8_t>& v, const Entry& e) {
    put16(v, 20);
    put16(v, 0);  // flags
    put16(v, e.method);
    put16(v, static_cast<uint16_t>(e.time));
    put16(v, static_cast<uint16_t>(e.time >> 16));
    put32(v, e.crc);
    put32(v, e.packed);
    put32(v, e.size);
    put16(v, static_cast<uint16_t>(e.name.size()));
    put16(v, 0);
  }
  // A zip's time is DOS's, local, from 1980.
  static uint32_t dos_time(time_t t) {
    tm local{};
    if (!localtime_r(&t, &local) || local.tm_year < 80) return (1u << 5 | 1u) << 16;
    uint32_t date =
        static_cast<uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    uint32_t time =
        static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    return date << 16 | time;
  }

  bool write(const std::vector<uint8_t>& bytes) {
    if (pc::Outcome written = out_->write(bytes.data(), bytes.size()); !written) {
      error_ = written.error();
      return false;
    }
    offset_ += bytes.size();
    return true;
  }

  std::unique_ptr<pc::posix::OutputFile> out_;
  libdeflate_compressor* compressor_;
  std::vector<Entry> entries_;
  uint64_t offset_ = 0;
  std::string error_;
};

bool read_whole(const std::string& path, std::vector<uint8_t>& data) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  data.clear();
  uint8_t buffer[1 << 16];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + n);
  close(fd);
  return n == 0;
}

// A folder for the programs' files while a zip is made, removed at the end.
class ScratchFolder {
 public:
  bool make(const std::string& beside) {
    std::string pattern = beside + "/.quorbo-export.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) return false;
    path_ = name.data();
    return true;
  }
  ~ScratchFolder() {
    if (path_.empty()) return;
    if (DIR* dir = opendir(path_.c_str())) {
      while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') unlink((path_ + "/" + e->d_name).c_str());
      closedir(dir);
    }
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Options {
  int jobs = 0;
  std::string folder, output;
};

std::optional<int> parse_count(std::string_view text) {
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > 1024)
    return std::nullopt;
  return n;
}

// The options, or the status to end with (after --help, --version or a
// usage error said in one line).
std::optional<int> parse(int argc, char** argv, Options& o) {
  std::vector<std::string> words;
  bool options_end = false;
  auto bad = [](const std::string& why) {
    say(why + " (try quorbo-export --help)");
    return kUsageStatus;
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (options_end || a == "-" || !a.starts_with("-")) {
      words.emplace_back(a);
      continue;
    }
    if (a == "--") {
      options_end = true;
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : kUsageStatus;
    } else if (a == "--version") {
      std::printf("quorbo-export (Quorbo kit) %s\n", QUORBO_VERSION);
      return std::fflush(stdout) == 0 ? 0 : kUsageStatus;
    } else if (a == "-j" || a == "--jobs" || a.starts_with("--jobs=") ||
               (a.starts_with("-j") && a.size() > 2)) {
      std::string_view value;
      if (a == "-j" || a == "--jobs") {
        if (i + 1 >= argc) return bad(std::string(a) + " needs a number");
        value = argv[++i];
      } else {
        value = a.starts_with("--jobs=") ? a.substr(7) : a.substr(2);
      }
      std::optional<int> n = parse_count(value);
      if (!n) return bad("not a number of programs from 1 to 1024: " + std::string(value));
      o.jobs = *n;
    } else if (a.starts_with("--machine=")) {
      setenv("QUORBO_MACHINE", std::string(a.substr(10)).c_str(), 1);
    } else {
      return bad("unknown option " + std::string(a));
    }
  }
  if (words.size() != 2) return bad("takes a FOLDER and an OUTPUT");
  o.folder = words[0];
  o.output = words[1];
  // The machine is checked as the programs check it, before any starts.
  auto env = [](std::string_view name) -> std::optional<std::string> {
    if (name != "QUORBO_MACHINE") return std::nullopt;
    const char* v = std::getenv("QUORBO_MACHINE");
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  pc::Result<pc::Settings> settings = pc::read_settings(env);
  if (!settings) return bad(settings.error());
  return std::nullopt;
}

int run(int argc, char** argv) {
  Options o;
  if (std::optional<int> done = parse(argc, argv, o)) return *done;
  if (o.jobs == 0) o.jobs = core_count();

  struct stat st;
  if (stat(o.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    say(o.folder + ": " + (errno == ENOENT ? "no such folder" : "not a folder"));
    return kUsageStatus;
  }
  std::string folder = absolute(o.folder);
  std::string spkplay = program_path("spkplay"), pixshau = program_path("pixshau");
  for (const auto& [name, path] : {std::pair{"spkplay", spkplay}, std::pair{"pixshau", pixshau}})
    if (path.empty()) {
      say(std::string("cannot find ") + name + " beside it or on PATH");
      return kUsageStatus;
    }

  // The folder's files in name order: the zip's order, and the lines'.
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    say(o.folder + ": " + std::strerror(errno));
    return kUsageStatus;
  }
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat file;
    if (stat((folder + "/" + name).c_str(), &file) == 0 && S_ISREG(file.st_mode))
      names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());

  std::vector<Job> jobs;
  std::map<std::string, std::string> left_out;  // name: why
  for (const std::string& name : names) {
    Kind kind = kind_of(name);
    if (kind == Kind::other) {
      left_out[name] = "neither a sample (.$DT, .$MS) nor a picture (.PCX)";
      continue;
    }
    jobs.push_back(Job{name, kind, ""});
  }
  // Nothing is made, not even the output, when there is nothing to make.
  if (jobs.empty()) {
    say("there is nothing to export: " + pc::shown_name(o.folder) +
        " holds no sample and no picture");
    return kUsageStatus;
  }

  // The zip's new content goes through the kit's writer, opened before any
  // work so that a bad name is said at once; its files are made in a
  // scratch folder beside it.
  bool zipped = pc::ends_with_ignoring_case(o.output, ".zip");
  std::unique_ptr<Zip> zip;
  ScratchFolder scratch;
  std::string made_in;
  bool made_folder = false;
  if (zipped) {
    pc::Result<std::unique_ptr<pc::posix::OutputFile>> out = pc::posix::OutputFile::open(o.output);
    if (!out) {
      say("cannot write " + o.output + ": " + out.error());
      return kUsageStatus;
    }
    zip = std::make_unique<Zip>(out.take());
    std::string beside = o.output.find('/') == std::string::npos
                             ? "."
                             : o.output.substr(0, std::max<size_t>(1, o.output.rfind('/')));
    if (!scratch.make(absolute(beside)) && !scratch.make("/tmp")) {
      say("cannot make a folder for the files: " + std::string(std::strerror(errno)));
      return kUsageStatus;
    }
    made_in = scratch.path();
  } else {
    made_folder = mkdir(o.output.c_str(), 0777) == 0;
    if (!made_folder && errno != EEXIST) {
      say("cannot make the folder " + o.output + ": " + std::strerror(errno));
      return kUsageStatus;
    }
    if (stat(o.output.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      say(o.output + " is not a folder (a zip's name ends in .zip)");
      return kUsageStatus;
    }
    made_in = absolute(o.output);
  }

  for (Job& job : jobs)
    job.output = made_in + "/" + job.name + (job.kind == Kind::sample ? ".wav" : ".png");

  Progress progress(jobs.size());

  // The longest first, so that no long one is left to run alone at the end:
  // pictures (a whole screen to draw and compress), then samples by length.
  std::vector<size_t> order(jobs.size());
  std::vector<int64_t> weight(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    order[i] = i;
    struct stat file;
    int64_t size = stat((folder + "/" + jobs[i].name).c_str(), &file) == 0 ? file.st_size : 0;
    weight[i] = jobs[i].kind == Kind::picture ? INT64_MAX - 1 : size;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&weight](size_t a, size_t b) { return weight[a] > weight[b]; });

  // Up to o.jobs programs at once; each one's outcome as it ends.
  std::vector<bool> failed(jobs.size(), false);
  size_t next = 0, done = 0;
  std::map<pid_t, size_t> running;
  progress.draw(0);
  while (done < jobs.size()) {
    while (next < jobs.size() && running.size() < static_cast<size_t>(o.jobs)) {
      size_t at = order[next];
      Job& job = jobs[at];
      if (start(job, folder, spkplay, pixshau)) {
        running[job.pid] = at;
      } else {
        failed[at] = true;
        left_out[job.name] = std::string("cannot start its program: ") + std::strerror(errno);
        ++done;
        progress.draw(done);
      }
      ++next;
    }
    if (running.empty()) continue;
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto it = running.find(pid);
    if (it == running.end()) continue;
    Job& job = jobs[it->second];
    if (std::optional<std::string> why = outcome(job, status)) {
      failed[it->second] = true;
      unlink(job.output.c_str());
      left_out[job.name] = *why;
    }
    close(job.log);
    job.log = -1;
    running.erase(it);
    progress.draw(++done);
  }
  progress.clear();
  // In name order, whichever ended first.
  for (const auto& [name, why] : left_out) say(name + ": left out: " + why);

  bool any_failed = std::find(failed.begin(), failed.end(), true) != failed.end();
  // Where every file was left out, no output is left either: no empty zip,
  // and no empty folder of our making.
  if (std::find(failed.begin(), failed.end(), false) == failed.end()) {
    if (made_folder) rmdir(o.output.c_str());
    return kLeftOutStatus;
  }
  if (zip) {
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (failed[i]) continue;
      std::vector<uint8_t> data;
      struct stat source;
      time_t modified = stat((folder + "/" + jobs[i].name).c_str(), &source) == 0 ? source.st_mtime
                                                                                  : time(nullptr);
      std::string base = jobs[i].output.substr(jobs[i].output.rfind('/') + 1);
      if (!read_whole(jobs[i].output, data) ||
          !zip->add(base, data, modified, jobs[i].kind == Kind::sample)) {
        say("cannot write " + o.output + ": " +
            (zip->error().empty() ? std::strerror(errno) : zip->error()));
        return kUsageStatus;
      }
      unlink(jobs[i].output.c_str());
    }
    if (!zip->finish()) {
      say("cannot write " + o.output + ": " + zip->error());
      return kUsageStatus;
    }
  }
  return any_failed ? kLeftOutStatus : 0;
}

}  // namespace

int main(int argc, char** argv) {
  pc::linux_host::say_out_of_memory_at_terminate("quorbo-export");
  pc::linux_host::hold_standard_descriptors();
  return run(argc, argv);
}
