#pragma once
// Every file the kit writes (sound, picture, trace, sample file) goes through
// here, so that none is ever half-written or written where it must not be.
//
// The new content goes to a file of no name in the target's folder
// (O_TMPFILE), or where the file system has none to a temporary file created
// exclusively beside the target (never an existing name, never through a
// link). It is linked in under a temporary name (the name cut short near
// the file system's limit) and renamed over the target only when all of it
// was written. A target is refused before any work when it exists and is
// not a regular file (except that a stream output, the trace, is written
// straight into a character device or FIFO), when it is one of the inputs
// or one of the run's files (pc/posix/run_files.h), when it is read-only
// (its owner may not write it), and when its folder cannot be written to:
// it is never written over in place, where a failure would tear it. A link to a regular file is
// written through: the link stays, its target is replaced; a link that another user planted in a
// sticky world-writable folder is not followed. A replaced file keeps its
// permission bits but never a set-user-ID or set-group-ID bit (and, for
// root, its owner). A file of several hard links gets a new file under the
// name written; its other names keep the old content.
//
// A file of no name leaves nothing behind whatever ends the process, SIGKILL
// too. A named temporary file is registered for removal on a fatal signal
// (remove_temporary_files), so an interrupted run leaves the old target as it
// was and nothing beside it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pc/base/result.h"

namespace pc::linux_host {

class OutputFile {
 public:
  struct Options {
    // A character device or FIFO is written straight (the trace); anything
    // else that is not a regular file is refused.
    bool stream_ok = false;
    // Files the output must not be (the inputs); names that do not exist are
    // ignored.
    std::vector<std::string> inputs;

    static Options stream() {
      Options o;
      o.stream_ok = true;
      return o;
    }
    static Options not_one_of(std::vector<std::string> inputs) {
      Options o;
      o.inputs = std::move(inputs);
      return o;
    }
  };
  // Checks the target and creates the temporary file; or why not, without
  // the path ("is a folder").
  static Result<std::unique_ptr<OutputFile>> open(const std::string& path, const Options& options);
  static Result<std::unique_ptr<OutputFile>> open(const std::string& path) {
    return open(path, Options{});
  }
  // An already open descriptor written straight, such as standard output;
  // the descriptor is not closed.
  static std::unique_ptr<OutputFile> on_descriptor(int fd, std::string name);

  // Discards the new content unless committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes at the current position, buffered. False once anything failed;
  // error() tells why.
  bool write(const void* data, size_t size);
  // Moves the position (not for streams). False when it cannot.
  bool seek(int64_t position);
  int64_t tell() const { return position_; }
  int64_t length() const { return length_; }
  // Reads back what was written (libsndfile rereads its header).
  int64_t read(void* data, size_t size);
  // Writes out what is buffered (for streams shared with children).
  bool flush();

  // Puts the new content in place. False, with error(), when any write
  // failed or the rename did; the old target is then left as it was.
  bool commit();
  // Drops the new content: the old target stays as it was.
  void discard();

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Whether any byte was written since it was opened.
  bool written() const { return written_; }
  // Written straight into a device, FIFO or an inherited descriptor.
  bool is_stream() const { return mode_ == Mode::stream; }
  int descriptor() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  enum class Mode { replace, stream };
  OutputFile() = default;
  bool write_out(const uint8_t* data, size_t size, int64_t at);
  bool fail(int err);
  bool fail_with(std::string why);
  void close_descriptor();

  std::string path_;       // as given
  std::string target_;     // the file replaced: the link's target for a link
  std::string temporary_;  // the temporary file's name in replace mode
  bool unnamed_ = false;   // it has none until committed (O_TMPFILE)
  int slot_ = -1;          // its place in the signal-time registry
  Mode mode_ = Mode::replace;
  int fd_ = -1;
  bool own_fd_ = true;
  bool done_ = false;
  bool written_ = false;
  // The permission bits (and owner) the new file gets.
  uint32_t permissions_ = 0666;
  bool keep_owner_ = false;
  uint32_t owner_ = 0;
  uint32_t group_ = 0;
  // The new content's file already has the owner or the permission bits it
  // must get.
  bool owner_is_final_ = false;
  bool mode_is_final_ = false;
  int64_t position_ = 0;
  int64_t length_ = 0;
  std::vector<uint8_t> buffer_;
  int64_t buffer_at_ = 0;  // file position of buffer_[0]
  std::string error_;
};

// In a program started by another of the run: nothing is committed once
// `parent` is no longer this process's parent (it has ended).
void commit_only_while_parent_is(int parent);

// Removes every temporary file not yet committed or discarded, after waiting
// (a second at most) for a commit under way on another thread. Safe in a
// signal handler (atomics, nanosleep and unlink only).
void remove_temporary_files();

}  // namespace pc::linux_host
