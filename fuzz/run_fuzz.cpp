// A whole run on the fake platform from any WIRPEL.CFG, DOOR.SYS and WIRPEL.DAT
// (the input split at its first two 0xFF bytes; the corpus holds each in CP437 and
// in UTF-8, with a byte order mark, drop files that mix line ends, and lists with
// LF, CR or mixed line ends or cut in a record): the run ends with exit code 0,
// closes every file and leaves no scratch file behind, and a list it changed is
// plain (CR LF line ends, every record whole).
#include <cstdlib>

#include "list/list_update.h"
#include "platform/fake_platform.h"
#include "run/run_sequence.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace wirpel;
  const Bytes input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\xff');
  const std::size_t second = first == Bytes::npos ? Bytes::npos : input.find('\xff', first + 1);
  testing::FakePlatform platform("/bbs");
  platform.addDirectory("/bbs/bulls");
  platform.putFile("/bbs/WIRPEL.CFG", input.substr(0, first));
  if (first != Bytes::npos) platform.putFile("/bbs/DOOR.SYS", input.substr(first + 1, second - first - 1));
  if (second != Bytes::npos) platform.putFile("/bbs/WIRPEL.DAT", input.substr(second + 1));
  platform.crashAfter(100000);  // a run that loops is stopped here

  const std::optional<Bytes> before = platform.file("/bbs/WIRPEL.DAT");
  if (RunSequence(platform).run() != 0 || platform.crashed() || platform.openFiles() != 0) std::abort();
  const std::optional<Bytes> after = platform.file("/bbs/WIRPEL.DAT");
  if (after && after != before && !listOfBytes(*after, "WIRPEL.DAT").plain()) std::abort();
  for (const auto& [path, bytes] : platform.snapshot())
    if (path.ends_with(".tmp")) std::abort();
  return 0;
}
