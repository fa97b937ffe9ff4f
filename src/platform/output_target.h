// What each system supplies for an output file: where a name leads, the
// temporary file beside it, and the rename. The rules that decide between
// them (when a temporary file is made, what a commit does and in which
// order) are in output_file.cc, for both systems.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kelmetra::platform {

// The system's own record of a resolved output name and its temporary file.
struct OutputTarget;
struct OutputTargetDeleter {
  void operator()(OutputTarget* target) const;
};
using OutputTargetPtr = std::unique_ptr<OutputTarget, OutputTargetDeleter>;

// Where `name` leads, through any links, and what is there; nullptr, with
// the reason, when it may not be written.
OutputTargetPtr ResolveOutput(const std::string& name, OutputKind& kind, std::string& reason);

// kDirect: the name itself, opened for writing; -1 with the reason.
int OpenInPlace(OutputTarget& target, std::string& reason);

// kNew and kReplacing: a temporary file beside the file the name leads to,
// known to the signal cleanup until RemoveTemporary or a MoveTemporary that
// succeeds. For kNew it gets the bits creating the name in place would give.
// -1 with the reason.
int CreateTemporary(OutputTarget& target, OutputKind kind, std::string& reason);

// Whether a regular file is at the name now; `head`, when given, gets its
// first bytes, up to kExistingHeadSize, as far as they can be read.
bool LookAtExisting(OutputTarget& target, std::vector<std::uint8_t>* head);

// What the replaced file had, given to the temporary file; `losses` gets
// what could not be.
void KeepMetadata(OutputTarget& target, int fd, std::vector<std::string>& losses);

// The file's bytes on the disk.
bool Sync(int fd, std::string& reason);
bool Close(int fd, std::string& reason);

enum class MoveResult {
  kOk,           // the temporary file has the name and is forgotten
  kExists,       // create-only, and a file is there
  kUnsupported,  // create-only, and the file system has no way to tell
  kFailed,
};
MoveResult MoveTemporary(OutputTarget& target, CommitMode mode, std::string& reason);

// Removes the temporary file and forgets it; nothing when there is none.
void RemoveTemporary(OutputTarget& target);

// Whether CreateTemporary made a file without a name (kNew, where the system
// has them): it needs no cleanup, and a commit links it to the name.
bool IsUnnamed(const OutputTarget& target);

// Links the unnamed file to the name, only where none is there now: kOk,
// kExists, or kUnsupported when it cannot be linked at all.
MoveResult LinkUnnamed(OutputTarget& target, int fd, std::string& reason);

// Takes the name that LinkUnnamed gave back, when it still leads to that
// file (its close failed, so it may not be whole).
void UnlinkLinked(OutputTarget& target);

// The unnamed file's bytes in a named temporary file, as CreateTemporary
// makes one; closes `fd`. The new descriptor, or -1 with the reason.
int NameTemporary(OutputTarget& target, int fd, std::string& reason);

}  // namespace kelmetra::platform
