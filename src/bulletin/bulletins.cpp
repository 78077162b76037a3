#include "bulletin/bulletins.h"

#include <memory>
#include <utility>

#include "bulletin/bulletin_text.h"
#include "platform/files.h"

namespace wirpel {

BulletinTexts bulletinTexts(const std::vector<CallerRecord>& records, const Bytes& boardName) {
  BulletinTexts texts{ansiHeader(boardName), plainHeader(boardName)};
  for (const CallerRecord& record : records) {
    texts.ansi += ansiRow(record);
    texts.plain += plainRow(record);
  }
  texts.ansi += kEndMarkerLine;
  texts.plain += kEndMarkerLine;
  return texts;
}

BulletinsMade writeBulletins(Platform& platform, const ReplaceTarget& ansi, const ReplaceTarget& plain,
                             const BulletinTexts& texts, const BulletinFailed& failed) {
  struct Bulletin {
    std::unique_ptr<ReplacementFile> file;
    const Bytes& bytes;
    bool made = false;
  };
  // Filled in two steps: where the second one throws, the first (and its scratch
  // file) is gone all the same, whatever the compiler makes of a braced list.
  Bulletin both[] = {{Files(platform).createReplacement(ansi), texts.ansi}, {nullptr, texts.plain}};
  both[1].file = Files(platform).createReplacement(plain);
  for (Bulletin& bulletin : both) {
    try {
      bulletin.file->write(bulletin.bytes);
      bulletin.file->commit(false, true);
      bulletin.made = true;
    } catch (const Failure& failure) {  // told; the scratch file goes, the old bulletin stays
      failed(failure);
    }
    bulletin.file.reset();
  }
  return BulletinsMade{both[0].made, both[1].made};
}

}  // namespace wirpel
