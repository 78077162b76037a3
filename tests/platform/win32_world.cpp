#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/contract_world.h"
#include "platform/win32_platform.h"

namespace wirpel::testing {
namespace {

// A name no other test process uses at the same time.
std::string uniqueName() {
  static std::atomic<int> count{0};
  return "wirpel-contract-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++count);
}

// Removes a tree, read-only files included; never fails.
void removeTree(const std::filesystem::path& root) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ignored))
    ::SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
  std::filesystem::remove_all(root, ignored);
}

class Win32World : public World {
 public:
  Win32World() {
    char temp[MAX_PATH + 1];
    ::GetTempPathA(sizeof temp, temp);
    directory_ = std::filesystem::path(temp) / uniqueName();
    std::filesystem::create_directory(directory_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
  }
  ~Win32World() override {
    releaseHeldFile();
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    removeTree(directory_);
    if (!otherDrive_.empty()) removeTree(otherDrive_);
  }
  Platform& platform() override { return win32_; }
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
  void makeReadOnly(const Bytes& name) override {
    ::SetFileAttributesA((directory_ / name).string().c_str(), FILE_ATTRIBUTE_READONLY);
  }
  std::vector<Bytes> names() override {
    std::vector<Bytes> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_))
      if (!entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool namesHaveCase() const override { return false; }
  std::unique_ptr<Platform> anotherRun() override { return std::make_unique<Win32Platform>(); }
  std::optional<Bytes> directoryOnAnotherDrive() override {
    const std::string path = "D:\\" + uniqueName();
    if (!::CreateDirectoryA(path.c_str(), nullptr)) {
      ADD_FAILURE() << "no drive D: to work on (scripts/wine-session makes one)";
      return std::nullopt;
    }
    otherDrive_ = path;
    return path;
  }
  bool holdOpen(const Bytes& name) override {
    held_ = ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    return held_ != INVALID_HANDLE_VALUE;
  }
  void releaseHeldFile() override {
    if (held_ != INVALID_HANDLE_VALUE) ::CloseHandle(held_);
    held_ = INVALID_HANDLE_VALUE;
  }
  std::vector<PathCase> pathCases() const override {
    return {{"C:\\BBS", "BULLS", "C:\\BBS\\BULLS"},  {"C:\\", "BULLS", "C:\\BULLS"},
            {"C:\\BBS", "..\\BULLS", "C:\\BBS\\..\\BULLS"}, {"C:\\BBS", "D:\\BULLS", "D:\\BULLS"},
            {"C:\\BBS", "d:bulls", "d:bulls"},      {"C:\\BBS", "\\BULLS", "\\BULLS"},
            {"C:\\BBS", "/bulls", "/bulls"},        {"C:\\BBS", "", ""}};
  }

 private:
  std::filesystem::path directory_;
  std::filesystem::path previous_;
  std::string otherDrive_;
  HANDLE held_ = INVALID_HANDLE_VALUE;
  Win32Platform win32_;
};

}  // namespace

std::unique_ptr<World> makeSystemWorld() { return std::make_unique<Win32World>(); }
const char* const kSystemName = "Win32";

}  // namespace wirpel::testing
