#pragma once
// Every file the kit writes (sound, picture, trace, sample file) goes through
// here, in both hosts, so that none is ever half-written or written where it
// must not be.
//
// The target's place is found by walking its path (output_place.h) and
// checked (replaced_file.h) before any work. The new content goes to a file
// of no name in the target's folder (O_TMPFILE), or where the file system
// has none to a temporary file created exclusively beside the target
// (temporary_name.h; never an existing name, never through a link). At the
// commit, all relative to the folder checked at the open, a name still free
// gets the file straight (linked in, or renamed where the name is free only),
// unflushed, as cp makes a file: nothing that existed is at risk. An
// existing target, or one made during the run, is replaced: the new file is
// flushed to the disk, linked in under a temporary name and renamed over it,
// so that a crash leaves the old file or the whole new one. A folder swapped
// for a link meanwhile refuses the commit, and the old target stays as it
// was. A stream output (the trace) may be a character
// device or FIFO, written straight. A target whose folder cannot be written
// to is refused: it is never written over in place, where a failure would
// tear it. A file of several hard links gets a new file under the name
// written; its other names keep the old content.
//
// An output that a run may well leave unwritten (the picture of a program
// that shows none) can have its file made at the first byte written or at
// the commit instead; the folder is asked at the open whether it takes a new
// file, so that one that does not is still refused before any work.
//
// A file of no name leaves nothing behind whatever ends the process, SIGKILL
// too. A named temporary file is registered for removal on a fatal signal
// (temporary_files.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pc/base/result.h"
#include "pc/posix/output_place.h"
#include "pc/posix/replaced_file.h"

namespace pc::posix {

class OutputFile {
 public:
  struct Options {
    // A character device or FIFO is written straight (the trace); anything
    // else that is not a regular file is refused.
    bool stream_ok = false;
    // Files the output must not be (the inputs); names that do not exist are
    // ignored.
    std::vector<std::string> inputs;
    // The new content's file is made when it is first needed, not at the
    // open.
    bool made_when_written = false;

    static Options stream() {
      Options o;
      o.stream_ok = true;
      return o;
    }
    static Options made_when_needed() {
      Options o;
      o.made_when_written = true;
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

  // Writes at the current position, buffered. Once anything failed, this
  // and every later call give that first failure.
  Outcome write(const void* data, size_t size);
  // Moves the position (not for streams).
  Outcome seek(int64_t position);
  int64_t tell() const { return position_; }
  int64_t length() const { return length_; }
  // Reads back what was written (libsndfile rereads its header): the bytes
  // read, 0 at the end.
  Result<size_t> read(void* data, size_t size);
  // Writes out what is buffered (for streams shared with children); the
  // first failure so far, if any.
  Outcome flush();

  // Puts the new content in place; or why not, the old target then left as
  // it was.
  Outcome commit();
  // Drops the new content: the old target stays as it was.
  void discard();

  // Whether any byte was written since it was opened.
  bool written() const { return written_; }
  // Written straight into a device, FIFO or an inherited descriptor.
  bool is_stream() const { return mode_ == Mode::stream; }
  int descriptor() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  enum class Mode { replace, stream };
  OutputFile() = default;
  Outcome open_stream(int folder, const std::string& name);
  Outcome make_temporary();
  Outcome folder_takes_a_file() const;
  Outcome have_file();
  Outcome make_named_temporary();
  Outcome no_new_file(int err) const;
  Outcome write_out(const uint8_t* data, size_t size, int64_t at);
  Outcome fail(int err);
  Outcome fail_with(std::string why);
  Outcome finish_content();
  Outcome sync_to_disk();
  int take_free_name();
  Outcome put_in_place();
  void close_descriptor();

  std::string path_;              // as given
  OutputPlace place_;             // the folder and the name replaced in it
  bool exists_ = false;           // there was a file to replace at the open
  std::string temporary_;         // the temporary file's name in the folder
  bool unnamed_ = false;          // it has none until committed (O_TMPFILE)
  bool file_later_ = false;       // not made yet: made when first needed
  bool temporary_named_ = false;  // temporary_ names it in the folder, to be removed
  int slot_ = -1;                 // its place in the signal-time registry
  Mode mode_ = Mode::replace;
  int fd_ = -1;
  bool own_fd_ = true;
  bool done_ = false;
  bool written_ = false;
  NewFileLook look_;
  // The new content's file already has the owner or the permission bits it
  // must get.
  bool owner_is_final_ = false;
  bool mode_is_final_ = false;
  int64_t position_ = 0;
  int64_t length_ = 0;
  std::vector<uint8_t> buffer_;
  int64_t buffer_at_ = 0;  // file position of buffer_[0]
  Outcome first_failure_ = ok();
};

// A host whose files all live in one folder (the browser's run folder):
// an output whose path leads elsewhere is refused, as it would never be
// seen.
void keep_outputs_within(std::string folder);

// In a program started by another of the run: nothing is committed once
// `parent` is no longer this process's parent (it has ended).
void commit_only_while_parent_is(int parent);

}  // namespace pc::posix
