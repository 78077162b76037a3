#include "bulletin/regeneration.h"

#include <array>

#include "bulletin/bulletin_text.h"

namespace wirpel {
namespace {

// Both bulletins are built beside the old ones, and each is put in place once its
// end marker line is written: a caller shown a bulletin meanwhile, or a run that
// dies on the way, sees the old bulletin or the new one, whole.
using Scratches = std::array<ScratchFile, 2>;  // the ANSI bulletin, then the plain one

// Removes a scratch file that will not be put in place (a device written in place is
// left alone). A scratch file that cannot be removed is emptied by the next run.
void discard(Platform& platform, ScratchFile& scratch) {
  if (scratch.name.empty() || scratch.inPlace()) return;
  try {
    platform.remove(scratch.name);
  } catch (const Failure&) {
  }
  scratch.name.clear();
}

// Gives up the new bulletins: the old ones stay as they were.
void discardAll(Platform& platform, DirectorySwitch& dirs, Scratches& scratches) {
  try {
    dirs.moveToBulletin();
    for (ScratchFile& scratch : scratches) discard(platform, scratch);
    dirs.moveHome();
  } catch (const Failure&) {
  }
}

void writeHeader(Platform& platform, ScratchFile& scratch, const Bytes& name, const Bytes& header) {
  scratch = platform.createScratch(name);
  File file(platform, scratch.file);
  file.write(header);
  file.close();
}

// End of list: both bulletins get their end marker, and each whose marker is
// written takes the old one's place; the run goes home.
std::optional<Failure> endOfList(Platform& platform, DirectorySwitch& dirs, Scratches& scratches) {
  std::optional<Failure> problem;
  try {
    dirs.moveToBulletin();
    for (ScratchFile& scratch : scratches) {
      try {
        appendToFile(platform, scratch.name, kEndMarkerLine);
      } catch (const Failure& failure) {
        if (!problem) problem = failure;
        discard(platform, scratch);
        continue;
      }
      try {
        platform.putInPlace(scratch);  // removes the scratch file when it fails
      } catch (const Failure& failure) {
        if (!problem) problem = failure;
      }
      scratch.name.clear();
    }
  } catch (const Failure& failure) {
    problem = failure;
    discardAll(platform, dirs, scratches);
  }
  dirs.moveHome();
  return problem;
}

}  // namespace

std::optional<Failure> regenerateBulletins(Platform& platform, DirectorySwitch& dirs,
                                           const Settings& settings) {
  Scratches scratches;
  bool endOfListInForce = false;
  try {
    dirs.takeDrives(settings.bulletinDir);
    dirs.moveToBulletin();
    writeHeader(platform, scratches[0], kAnsiBulletinName, ansiHeader(settings.boardName));
    writeHeader(platform, scratches[1], kPlainBulletinName, plainHeader(settings.boardName));
    dirs.moveHome();
    FieldReader list = FieldReader::open(platform, kListFileName);
    try {
      for (;;) {
        dirs.moveToBulletin();
        File ansi = File::openAppend(platform, scratches[0].name);
        dirs.changeDrive(dirs.homeDrive());
        endOfListInForce = true;
        dirs.changeDirectory(dirs.homeDir());
        if (list.atEnd()) break;  // as the read would fail, without throwing
        const CallerRecord record = readCallerRecord(list);
        dirs.moveToBulletin();
        writeAnsiRow(ansi, record);
        ansi.close();
        File plain = File::openAppend(platform, scratches[1].name);
        writePlainRow(plain, record);
        plain.close();
      }
    } catch (const Failure&) {
      if (!endOfListInForce) throw;
    }
  } catch (const Failure&) {  // before the end-of-list target: the old bulletins stay
    discardAll(platform, dirs, scratches);
    throw;
  }
  return endOfList(platform, dirs, scratches);
}

}  // namespace wirpel
