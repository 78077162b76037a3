// Field reader throughput on a large file of short comma-and-line fields, read
// from the page cache through the real platform. Memory must not grow with the
// file: the peak resident size is reported beside the figure.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <fstream>
#include <string>

#include "input/field_reader.h"
#include "platform/platform.h"

namespace {

std::string makeFile(std::size_t megabytes) {
  const std::string path = "/tmp/wirpel-bench-fields-" + std::to_string(megabytes) + ".txt";
  std::ofstream out(path, std::ios::binary);
  std::string chunk;
  for (int i = 0; chunk.size() < (1 << 20); ++i)
    chunk += "SPRINGFIELD" + std::to_string(i % 97) + (i % 3 == 2 ? "\r\n" : ", ");
  chunk += "\r\n";
  for (std::size_t i = 0; i < megabytes; ++i) out << chunk;
  return path;
}

long peakKilobytes() {
  rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_FieldReader(benchmark::State& state) {
  const std::string path = makeFile(static_cast<std::size_t>(state.range(0)));
  const auto system = wirpel::makeSystemPlatform();
  wirpel::Platform& platform = *system;
  std::size_t bytes = 0;
  std::size_t fields = 0;
  for (auto _ : state) {
    wirpel::FieldReader reader = wirpel::FieldReader::open(platform, path);
    while (!reader.atEnd()) {
      const std::string_view field = reader.nextField();
      bytes += field.size();
      ++fields;
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * (1 << 20));
  state.counters["fields"] = static_cast<double>(fields) / static_cast<double>(state.iterations());
  state.counters["peak_rss_kb"] = static_cast<double>(peakKilobytes());
  ::unlink(path.c_str());
}
BENCHMARK(BM_FieldReader)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

// The yardstick: memchr counting the line ends of the same file, read through the
// same 64 KiB buffer size. The field reader's figure is a ratio against this one.
void BM_MemchrLineEnds(benchmark::State& state) {
  const std::string path = makeFile(static_cast<std::size_t>(state.range(0)));
  std::vector<char> buffer(64 * 1024);
  std::size_t lineEnds = 0;
  for (auto _ : state) {
    const int file = ::open(path.c_str(), O_RDONLY);
    ssize_t got;
    while ((got = ::read(file, buffer.data(), buffer.size())) > 0) {
      const char* at = buffer.data();
      const char* end = at + got;
      while ((at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) != nullptr) {
        ++lineEnds;
        ++at;
      }
    }
    ::close(file);
    benchmark::DoNotOptimize(lineEnds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * (1 << 20));
  ::unlink(path.c_str());
}
BENCHMARK(BM_MemchrLineEnds)->Arg(64)->Unit(benchmark::kMillisecond);

// The other yardstick: one memchr pass over the same bytes already in memory, with
// no reading at all.
void BM_MemchrInMemory(benchmark::State& state) {
  const std::string path = makeFile(static_cast<std::size_t>(state.range(0)));
  std::string bytes;
  {
    std::vector<char> buffer(1 << 20);
    const int file = ::open(path.c_str(), O_RDONLY);
    ssize_t got;
    while ((got = ::read(file, buffer.data(), buffer.size())) > 0) bytes.append(buffer.data(), static_cast<std::size_t>(got));
    ::close(file);
  }
  ::unlink(path.c_str());
  std::size_t lineEnds = 0;
  for (auto _ : state) {
    const char* at = bytes.data();
    const char* end = at + bytes.size();
    while ((at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) != nullptr) {
      ++lineEnds;
      ++at;
    }
    benchmark::DoNotOptimize(lineEnds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * (1 << 20));
}
BENCHMARK(BM_MemchrInMemory)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace
