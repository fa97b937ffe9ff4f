// The output file's rules, the same on every system: what is made where,
// and the order of a commit. The calls themselves are each system's
// (output_target.h).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/output_target.h"

namespace kelmetra {

struct OutputFile::State {
  OutputKind kind = OutputKind::kDirect;
  NewFilePolicy policy = NewFilePolicy::kKeepWhatWasWritten;
  int fd = -1;
  bool finished = false;
  platform::OutputTargetPtr target;
};

OutputFile::OutputFile(std::unique_ptr<State> state) : state_(std::move(state)) {}

OutputFile::~OutputFile() { Discard(); }

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& name, NewFilePolicy policy,
                                             std::string* reason) {
  std::string why;
  auto state = std::make_unique<State>();
  state->policy = policy;
  state->target = platform::ResolveOutput(name, state->kind, why);
  if (state->target) {
    state->fd = state->kind == OutputKind::kDirect
                    ? platform::OpenInPlace(*state->target, why)
                    : platform::CreateTemporary(*state->target, state->kind, why);
  }
  if (state->fd < 0) {
    if (reason != nullptr) *reason = why;
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new OutputFile(std::move(state)));
}

int OutputFile::fd() const { return state_->fd; }

OutputKind OutputFile::kind() const { return state_->kind; }

bool OutputFile::KeepsNameOnFailure() const {
  return kelmetra::KeepsNameOnFailure(state_->kind, state_->policy);
}

CommitResult OutputFile::Commit(CommitMode mode, KeepExisting keep) {
  State& state = *state_;
  CommitResult result;
  if (state.finished) return result;
  state.finished = true;
  int fd = std::exchange(state.fd, -1);
  platform::OutputTarget& target = *state.target;
  if (state.kind == OutputKind::kDirect) {
    if (!platform::Close(fd, result.reason)) result.status = CommitStatus::kCannotClose;
    return result;
  }
  const auto fail = [&](CommitStatus status) {
    platform::RemoveTemporary(target);
    result.status = status;
    return result;
  };
  if (platform::IsUnnamed(target)) {
    // Where the name is still free, one link names the whole file.
    std::string why;
    const platform::MoveResult linked = platform::LinkUnnamed(target, fd, why);
    if (linked == platform::MoveResult::kOk) {
      if (!platform::Close(fd, result.reason)) {
        platform::UnlinkLinked(target);
        result.status = CommitStatus::kCannotClose;
      }
      return result;
    }
    if (linked == platform::MoveResult::kExists && mode == CommitMode::kCreateOnly) {
      platform::Close(fd, why);
      result.reason = "a file of that name appeared during the run";
      result.status = CommitStatus::kNotCreated;
      return result;
    }
    // A file appeared, to be replaced, or no link can be made: the way of a
    // named temporary file.
    fd = platform::NameTemporary(target, fd, result.reason);
    if (fd < 0) {
      result.status = CommitStatus::kCannotReplace;
      return result;
    }
  }
  // The file that is there now, which need not be the one found at Open.
  // Its first bytes are read only for a caller that would keep it.
  std::vector<std::uint8_t> head;
  const bool replaces =
      mode == CommitMode::kReplace &&
      platform::LookAtExisting(target, keep != nullptr ? &head : nullptr);
  if (replaces && keep != nullptr && keep(head)) {
    std::string ignored;
    platform::Close(fd, ignored);
    return fail(CommitStatus::kKept);
  }
  if (state.kind == OutputKind::kReplacing) platform::KeepMetadata(target, fd, result.losses);
  // Without this a crash soon after the rename may leave an empty file where
  // the old one was; a new name risks nothing of the user's.
  if (replaces && !platform::Sync(fd, result.reason)) {
    std::string ignored;
    platform::Close(fd, ignored);
    return fail(CommitStatus::kCannotClose);
  }
  if (!platform::Close(fd, result.reason)) return fail(CommitStatus::kCannotClose);
  switch (platform::MoveTemporary(target, mode, result.reason)) {
    case platform::MoveResult::kOk: return result;
    case platform::MoveResult::kExists:
      result.reason = "a file of that name appeared during the run";
      return fail(CommitStatus::kNotCreated);
    case platform::MoveResult::kUnsupported:
      result.reason = "its file system cannot create a name only where none exists (" +
                      result.reason + ")";
      return fail(CommitStatus::kNotCreated);
    case platform::MoveResult::kFailed: break;
  }
  return fail(CommitStatus::kCannotReplace);
}

void OutputFile::Discard() {
  State& state = *state_;
  if (state.finished) return;
  state.finished = true;
  std::string ignored;
  if (state.fd >= 0) platform::Close(std::exchange(state.fd, -1), ignored);
  if (state.kind != OutputKind::kDirect) platform::RemoveTemporary(*state.target);
}

}  // namespace kelmetra
