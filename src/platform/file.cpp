// Opening and replacing files, the same on every system: only the primitives of
// platform.h are used here.
#include "platform/file.h"

namespace wirpel {

std::unique_ptr<ReadFile> Platform::openRead(const Bytes& path) {
  std::unique_ptr<ReadFile> file;
  patiently([&] { file = openReadOnce(path); }, kOpenPause);
  return file;
}

std::unique_ptr<ReplacementFile> Platform::createReplacement(const ReplaceTarget& target) {
  std::unique_ptr<ReplacementFile> file;
  try {
    // A refusal of a moment that outlasts the patience comes out as a plain Failure, so the
    // handler below meets only a taken name.
    patiently([&] { file = makeScratch(target); }, kOpenPause);
  } catch (const Refusal& taken) {
    // Left by an earlier run: removed (never followed), then made again, once.
    try {
      remove(target.scratch);
    } catch (const Failure&) {
      // Reports the taken name, not the failed removal, and as a plain Failure without its kind.
      throw Failure(taken);
    }
    try {
      patiently([&] { file = makeScratch(target); }, kOpenPause);
    } catch (const Refusal& again) {
      throw Failure(again);
    }
  }
  return file;
}

void ReplacementFile::commit(bool durable, bool replaceExisting) {
  try {
    if (!finish(durable)) return;  // a device, written in place
    patiently([&] { renameIn(durable, replaceExisting); }, kRenamePause);
    if (durable) syncDirectory();  // the rename itself reaches the disk
  } catch (const Failure&) {
    discard();
    throw;
  }
}

void replaceWith(Platform& platform, const ReplaceTarget& target, std::string_view bytes, bool durable,
                 bool replaceExisting) {
  const std::unique_ptr<ReplacementFile> file = platform.createReplacement(target);
  file->write(bytes);
  file->commit(durable, replaceExisting);
}

}  // namespace wirpel
