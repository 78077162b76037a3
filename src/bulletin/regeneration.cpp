#include "bulletin/regeneration.h"

#include "bulletin/bulletin_text.h"

namespace wirpel {
namespace {

// End of list: both bulletins get their end marker, each as far as it can be
// written, and the run goes home.
std::optional<Failure> endOfList(Platform& platform, DirectorySwitch& dirs) {
  std::optional<Failure> problem;
  try {
    dirs.moveToBulletin();
    for (const Bytes& name : {kAnsiBulletinName, kPlainBulletinName}) {
      try {
        appendToFile(platform, name, kEndMarkerLine);
      } catch (const Failure& failure) {
        if (!problem) problem = failure;
      }
    }
  } catch (const Failure& failure) {
    problem = failure;
  }
  dirs.moveHome();
  return problem;
}

}  // namespace

std::optional<Failure> regenerateBulletins(Platform& platform, DirectorySwitch& dirs,
                                           const Settings& settings) {
  dirs.takeDrives(settings.bulletinDir);
  dirs.moveToBulletin();
  File ansiBulletin = File::create(platform, kAnsiBulletinName);
  writeAnsiHeader(ansiBulletin, settings.boardName);
  ansiBulletin.close();
  File plainBulletin = File::create(platform, kPlainBulletinName);
  writePlainHeader(plainBulletin, settings.boardName);
  plainBulletin.close();
  dirs.moveHome();
  FieldReader list = FieldReader::open(platform, kListFileName);

  bool endOfListInForce = false;
  try {
    for (;;) {
      dirs.moveToBulletin();
      File ansi = File::openAppend(platform, kAnsiBulletinName);
      dirs.changeDrive(dirs.homeDrive());
      endOfListInForce = true;
      dirs.changeDirectory(dirs.homeDir());
      const CallerRecord record = readCallerRecord(list);
      dirs.moveToBulletin();
      writeAnsiRow(ansi, record);
      ansi.close();
      File plain = File::openAppend(platform, kPlainBulletinName);
      writePlainRow(plain, record);
      plain.close();
    }
  } catch (const Failure&) {
    if (!endOfListInForce) throw;
  }
  list.close();
  return endOfList(platform, dirs);
}

}  // namespace wirpel
