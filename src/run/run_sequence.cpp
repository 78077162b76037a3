#include "run/run_sequence.h"

#include <exception>
#include <new>

#include "bulletin/regeneration.h"
#include "dirs/directory_switch.h"
#include "input/board_files.h"
#include "list/list_update.h"
#include "run/console_screen.h"

namespace wirpel {
namespace {

// Whether the list exists. A list that exists but cannot be opened is a failure:
// it is never replaced by a new one.
bool listExists(Platform& platform) {
  try {
    File::openRead(platform, kListFileName).close();
    return true;
  } catch (const Failure& failure) {
    if (failure.number() != failure::kFileNotFound) throw;
    return false;
  }
}

}  // namespace

int RunSequence::run() {
  ConsoleScreen screen(platform_.console());
  try {
    steps(screen);
  } catch (const Failure& failure) {
    screen.showUnhandledFailure(failure);
  } catch (const std::bad_alloc&) {
    screen.showUnhandledFailure(Failure(failure::kOutOfMemory, "running"));
  } catch (const std::exception& unexpected) {
    screen.showUnhandledFailure(Failure(failure::kInternalError, unexpected.what()));
  }
  // Every file is closed by now; the other nodes need not wait for a key here.
  platform_.unlockAll();
  screen.offerReturnToSystem();
  return 0;
}

// The steps of a run in their order. Each try block is the recovery point in force
// for its step; a failure outside them is reported as unhandled.
void RunSequence::steps(ConsoleScreen& screen) {
  screen.showBanner();

  DirectorySwitch dirs(platform_);
  dirs.captureHome();

  Settings settings;
  try {  // configuration failure
    settings = readSettings(platform_);
  } catch (const Failure& failure) {
    screen.showConfigFailure(failure);
    return;
  }

  Bytes callerName;
  try {  // door failure
    callerName = readCallerName(platform_);
  } catch (const Failure& failure) {
    screen.showDoorFailure(failure);
    return;
  }

  if (!recordsSysop(settings) && callerName == settings.sysopName) {
    screen.showSysopNotice();
    return;
  }

  // Nodes that share the list or the bulletins take their turns.
  platform_.lockDirectoryOf(kListFileName, kLockWaitSeconds);
  if (!settings.bulletinDir.empty()) {
    platform_.lockDirectory(dirs.pathOf(settings.bulletinDir), kLockWaitSeconds);
  }

  if (!listExists(platform_)) {  // create list
    if (const ListUpdate doorFailure = createCallerList(platform_)) screen.showDoorFailure(*doorFailure);
    return;
  }

  if (const std::optional<Failure> problem = regenerateBulletins(platform_, dirs, settings)) {
    screen.showUnhandledFailure(*problem);
  }

  if (const ListUpdate doorFailure = updateCallerList(platform_)) screen.showDoorFailure(*doorFailure);
}

}  // namespace wirpel
