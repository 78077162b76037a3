// The bulletins made from hand-made lists of many records read whole (up to the
// list's cap), on the real platform in a temporary directory: time must grow
// linearly with the records.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bulletin/bulletins.h"
#include "list/list_update.h"
#include "platform/platform.h"
#include "support/board.h"
#include "platform/files.h"

namespace {

void BM_RegenerationPass(benchmark::State& state) {
  namespace fs = std::filesystem;
  const int records = static_cast<int>(state.range(0));
  // mkdtemp fills in the X's where they stand, so the pattern has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/wirpel-bench-XXXXXX";
  const fs::path home = ::mkdtemp(pattern);
  fs::create_directory(home / "bulls");
  {
    std::ofstream list(home / "WIRPEL.DAT", std::ios::binary);
    // The argument runs from 1 to 28 and then starts again: records 0 and 28 both ask for sample
    // 1.
    for (int i = 0; i < records; ++i) list << wirpel::recordBytes(wirpel::testing::sampleRecord(i % 28 + 1));
  }
  const fs::path previous = fs::current_path();
  // The bulletin paths in the loop are relative, so the pass has to run from inside the temporary
  // directory.
  fs::current_path(home);
  const auto system = wirpel::makeSystemPlatform();
  wirpel::Platform& platform = *system;
  for (auto _ : state) {
    const wirpel::ListContents list = wirpel::readList(platform, wirpel::kListFileName, wirpel::kListFileName);
    // A failed bulletin is thrown on out of the callback, so a pass that wrote only one of the two
    // is not reported as a figure.
    const wirpel::BulletinsMade made =
        wirpel::writeBulletins(platform, Files(platform).examine("bulls/WIRPEL.ANS"), Files(platform).examine("bulls/WIRPEL.ASC"),
                               wirpel::bulletinTexts(list.records, "Night Owl BBS"),
                               [](const wirpel::Failure& failure) { throw failure; });
    benchmark::DoNotOptimize(made.plain);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * records);
  rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  // This is the peak of the whole process and cannot fall again: the figure for 10'000 records is
  // at least that of the 1'000 run before it.
  state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
  fs::current_path(previous);
  fs::remove_all(home);
}
BENCHMARK(BM_RegenerationPass)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
