#pragma once
// What an output may replace, and what the new file keeps of the old one.
//
// A target is refused when it exists and is not a regular file, when it is
// one of the inputs or one of the run's files (run_files.h), when it is
// read-only (its owner may not write it, as DOS has it, also for root), and
// when it is another user's file in a sticky folder that we do not own.
//
// A replaced file keeps its permission bits but never a set-user-ID or
// set-group-ID bit; for root, also its owner and group. It keeps its
// extended attributes, its ACL (system.posix_acl_access) among them, as
// `cp --preserve=all` keeps them, except a file capability
// (security.capability), which like a set-ID bit would give the new content
// powers. Where the ACL cannot be copied, the new file's group bits are
// cleared, so that it never grants more than the old one did.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pc/base/result.h"

namespace pc::posix {

struct NewFileLook {
  uint32_t permissions = 0666;
  bool keep_owner = false;
  uint32_t owner = 0;
  uint32_t group = 0;
};

// The look of a file that replaces nothing: 0666 less the umask.
NewFileLook look_of_a_new_file();
// The look of the file that replaces `old`.
NewFileLook look_kept_from(const struct stat& old);

// Why the regular file `st`, named `shown`, in the folder open on `folder`,
// may not be replaced; `inputs` are the files the output must not be.
Outcome may_replace(const struct stat& st, const std::string& shown, int folder,
                    const std::vector<std::string>& inputs);

// Copies the extended attributes of the file `name` in `folder` onto the
// new file on `fd`; where its ACL cannot be copied, takes the group bits
// off `fd`'s `mode`. Other attributes that the file system refuses are left
// out, as cp leaves them.
void keep_attributes(int folder, const std::string& name, int fd, uint32_t mode);

// "is a folder, not a file" and the like, for what is not a regular file.
const char* kind_of(mode_t mode);

}  // namespace pc::posix
