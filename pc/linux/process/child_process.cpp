#include "pc/linux/process/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "pc/base/ascii.h"
#include "pc/base/result.h"
#include "pc/linux/process/signals.h"
#include "pc/linux/run/kit_messages.h"
#include "pc/posix/run_files.h"

extern char** environ;

namespace pc::linux_host {
namespace {

bool executable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> find_in(const std::string& folder, const std::string& name) {
  std::string exact = folder.empty() ? name : folder + "/" + name;
  if (executable(exact)) return exact;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = readdir(dir)) {
    std::string candidate = folder.empty() ? e->d_name : folder + "/" + e->d_name;
    if (equal_ignoring_case(e->d_name, name) && executable(candidate)) {
      found = candidate;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

char** environment() {
  return environ;
}

namespace {

std::string folder_of(const std::string& file) {
  size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : file.substr(0, slash);
}

// Whether `folder` is the current folder, by whatever name.
bool is_current_folder(const std::string& folder) {
  struct stat here, there;
  return stat(".", &here) == 0 && stat(folder.c_str(), &there) == 0 &&
         here.st_dev == there.st_dev && here.st_ino == there.st_ino;
}

}  // namespace

std::optional<std::string> find_program(const std::string& name, const std::string& program_path) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos)
    return executable(name) ? std::optional(name) : std::nullopt;
  std::vector<std::string> folders;
  if (!program_path.empty()) {
    folders.push_back(folder_of(program_path));
    if (char* real = realpath(program_path.c_str(), nullptr)) {
      folders.push_back(folder_of(real));
      std::free(real);
    }
  }
  const char* path = std::getenv("PATH");
  std::string entries = path ? path : "";
  for (size_t start = 0; start <= entries.size();) {
    size_t colon = std::min(entries.find(':', start), entries.size());
    folders.push_back(entries.substr(start, colon - start));
    start = colon + 1;
  }
  for (const std::string& folder : folders) {
    if (folder.empty() || folder[0] != '/' || is_current_folder(folder)) continue;
    if (auto found = find_in(folder, name)) return found;
  }
  return std::nullopt;
}

namespace {

// The child running now, for the fatal-signal handler.
std::atomic<pid_t> running_child{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "used from signal handlers");

// Descriptors handed to every child under a variable: "/dev/fd/N" there.
std::vector<std::pair<std::string, int>> passed_descriptors;
std::vector<std::function<void()>> before_child_steps;

// The child's environment: ours, changed by `env` (nullopt removes).
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& env) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) {
    if (value)
      vars[name] = *value;
    else
      vars.erase(name);
  }
  std::vector<std::string> strings;
  for (const auto& [name, value] : vars) strings.push_back(name + "=" + value);
  return strings;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// The descriptor watched while a child runs, and what to do when it has
// something to read.
int watched_fd = -1;
std::function<void()> watched_readable;

// Hands the child's pipes' bytes on as they come until all three close:
// standard output and error to `output`, the kit's channel to its messages.
// The watched descriptor is served meanwhile.
void pump(int out, int err, int channel, const ChildOutput& output) {
  pollfd fds[4] = {
      {out, POLLIN, 0}, {err, POLLIN, 0}, {channel, POLLIN, 0}, {watched_fd, POLLIN, 0}};
  int open_fds = 3;
  uint8_t buffer[4096];
  while (open_fds > 0) {
    if (poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[3].fd >= 0 && fds[3].revents) {
      // A terminal hung up is watched no more; poll would report it forever.
      if (fds[3].revents & POLLIN) watched_readable();
      if (fds[3].revents & (POLLHUP | POLLERR | POLLNVAL)) fds[3].fd = -1;
    }
    for (int i = 0; i < 3; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        std::span<const uint8_t> bytes(buffer, static_cast<size_t>(n));
        if (i == 2)
          kit_channel_bytes(bytes);
        else if (output)
          output(i + 1, bytes);
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  kit_channel_closed();
}

}  // namespace

void pass_to_children(std::string variable, int fd) {
  // Kept above the numbers the child's descriptors are placed at, so that
  // placing one never overwrites another before it is placed.
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 16);
  if (high >= 0) passed_descriptors.emplace_back(std::move(variable), high);
}

void watch_while_child_runs(int fd, std::function<void()> readable) {
  watched_fd = readable ? fd : -1;
  watched_readable = std::move(readable);
}

void before_each_child(std::function<void()> step) {
  before_child_steps.push_back(std::move(step));
}

namespace {

// What a child gets besides `env`: the kit's channel and no-device notice,
// and the descriptors passed to every child under their variables.
std::vector<std::string> environment_for_child(const EnvironmentChanges& env) {
  auto all = env;
  for (auto& change : kit_child_environment()) all.push_back(change);
  int next_fd = channel_fd + 1;
  for (const auto& [variable, fd] : passed_descriptors)
    all.emplace_back(variable, "/dev/fd/" + std::to_string(next_fd++));
  return child_environment(all);
}

// A started child and the read ends of its standard output, standard error
// and channel.
struct Started {
  pid_t pid;
  int out, err, channel;
};

// Starts `path` with standard input from /dev/null and the three pipes in
// place; why not when it could not be started.
Result<Started> start(const std::string& path, std::vector<std::string> args,
                      std::vector<std::string> env) {
  std::vector<char*> argv = pointers(args), envp = pointers(env);
  // Standard output and error in pipes; the channel a socket, whose first
  // bytes, from the parent, prove to the child that the parent made it.
  int pipes[3][2];
  for (int made = 0; made < 3; ++made) {
    int made_ok = made < 2 ? pipe2(pipes[made], O_CLOEXEC)
                           : socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipes[made]);
    if (made_ok == 0 && made == 2) {
      std::string proof = kit_channel_proof();
      if (send(pipes[2][0], proof.data(), proof.size(), MSG_NOSIGNAL) !=
              static_cast<ssize_t>(proof.size()) ||
          shutdown(pipes[2][0], SHUT_WR) != 0) {
        made_ok = -1;
        close(pipes[2][0]);
        close(pipes[2][1]);
      }
    }
    if (made_ok != 0) {
      int err = errno;
      for (int i = 0; i < made; ++i) {
        close(pipes[i][0]);
        close(pipes[i][1]);
      }
      return failure(std::strerror(err));
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipes[0][1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipes[1][1], 2);
  posix_spawn_file_actions_adddup2(&actions, pipes[2][1], channel_fd);
  int next_fd = channel_fd + 1;
  for (const auto& [variable, fd] : passed_descriptors)
    posix_spawn_file_actions_adddup2(&actions, fd, next_fd++);
  // Every signal held from before the start until the child is on record: a
  // fatal signal that comes in between then still ends the child with us.
  // The child starts with the signal mask as it was.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &before);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
  if (rc == 0) running_child = pid;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  for (auto& p : pipes) close(p[1]);
  if (rc != 0) {
    for (auto& p : pipes) close(p[0]);
    return failure(std::strerror(rc));
  }
  return Started{pid, pipes[0][0], pipes[1][0], pipes[2][0]};
}

// Its exit status, or 128 + the signal that ended it; a signal that ended
// it is said, since the program it ran cannot tell.
int wait_for(pid_t pid, const std::vector<std::string>& args) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  running_child = 0;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::string command;
  for (const std::string& arg : args) command += (command.empty() ? "" : " ") + arg;
  kit_say("\"" + command + "\" was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
          strsignal(WTERMSIG(status)) + ") before it could finish");
  return 128 + WTERMSIG(status);
}

}  // namespace

Result<int> run_child(const std::string& path, const std::vector<std::string>& args,
                      const EnvironmentChanges& env, const ChildOutput& output) {
  for (auto& step : before_child_steps) step();
  // The program is the run's from now on: no output replaces it.
  posix::note_run_file(path);
  // A signal that ends us ends the child too.
  install_signal_handlers();
  PC_TRY(Started child, start(path, args, environment_for_child(env)), "cannot run " + path + ": ");
  pump(child.out, child.err, child.channel, output);
  return wait_for(child.pid, args);
}

void end_child_on_signal(int signal_number) {
  pid_t pid = running_child.exchange(0);
  if (pid <= 0) return;
  kill(pid, signal_number);
  // Waits until it has gone, two seconds at most (by the clock, so that a
  // signal cutting a pause short does not shorten the wait), then makes sure.
  timespec now{}, deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += 2;
  for (;;) {
    pid_t waited = waitpid(pid, nullptr, WNOHANG);
    if (waited == pid) return;  // it has ended
    if (waited < 0 && errno == EINTR) continue;
    // Not a child of ours any more (reaped elsewhere): nothing to wait for,
    // and its number may name another process by now, so no SIGKILL.
    if (waited < 0) return;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > deadline.tv_sec ||
        (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
      break;
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace pc::linux_host
