#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/contract_world.h"
#include "platform/posix_platform.h"

namespace wirpel::testing {
namespace {

class PosixWorld : public World {
 public:
  PosixWorld() {
    char pattern[] = "/tmp/wirpel-contract-XXXXXX";
    directory_ = ::mkdtemp(pattern);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
  }
  ~PosixWorld() override {
    if (ordinary_ && (::seteuid(0) != 0 || ::setegid(0) != 0)) std::abort();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }
  Platform& platform() override { return posix_; }
  void put(const Bytes& name, const Bytes& bytes) override {
    std::ofstream(directory_ / name, std::ios::binary) << bytes;
  }
  std::optional<Bytes> get(const Bytes& name) override {
    std::ifstream in(directory_ / name, std::ios::binary);
    if (!in || std::filesystem::is_directory(directory_ / name)) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  void makeDirectory(const Bytes& name) override { std::filesystem::create_directory(directory_ / name); }
  void makeReadOnly(const Bytes& name) override { ::chmod((directory_ / name).c_str(), 0444); }
  std::vector<Bytes> names() override {
    std::vector<Bytes> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_))
      if (!entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool makeFifo(const Bytes& name) override { return ::mkfifo((directory_ / name).c_str(), 0666) == 0; }
  bool makeDevice(const Bytes& name, const char* device) override {
    std::filesystem::create_symlink(device, directory_ / name);
    return true;
  }
  // Root may write anything: the directory is opened to "nobody", who the process
  // then acts as.
  void actAsOrdinaryUser() override {
    if (::geteuid() != 0) return;
    ::chmod(".", 0777);
    ordinary_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
  }
  std::unique_ptr<Platform> anotherRun() override { return std::make_unique<PosixPlatform>(); }
  std::vector<PathCase> pathCases() const override {
    return {{"/bbs", "bulls", "/bbs/bulls"}, {"/bbs", "../bulls", "/bbs/../bulls"},
            {"/bbs", "/srv/bulls", "/srv/bulls"}, {"/bbs", "", ""}};
  }

 private:
  std::filesystem::path directory_;
  std::filesystem::path previous_;
  bool ordinary_ = false;
  PosixPlatform posix_;
};

}  // namespace

std::unique_ptr<World> makeSystemWorld() { return std::make_unique<PosixWorld>(); }
const char* const kSystemName = "Posix";

}  // namespace wirpel::testing
