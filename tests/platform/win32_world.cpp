/*
 * Backs the platform contract tests with real Windows files in a uniquely named directory under
 * the temporary path, and on request a second one on drive D:. A test may also hold one file open
 * to provoke sharing conflicts. The destructor closes that handle before it deletes the trees.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/contract_world.h"

namespace wirpel::testing {
namespace {

// A name no other test process uses at the same time.
std::string uniqueName() {
  // The process id separates processes and the counter separates calls, so process 812 gets
  // wirpel-contract-812-1, then wirpel-contract-812-2.
  static std::atomic<int> count{0};
  return "wirpel-contract-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++count);
}

// Removes a tree, read-only files included; never fails.
void removeTree(const std::filesystem::path& root) {
  std::error_code ignored;
  // Windows refuses to delete read-only files, so the attribute is cleared throughout before the
  // removal.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ignored))
    ::SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
  std::filesystem::remove_all(root, ignored);
}

std::filesystem::path newDirectory() {
  char temp[MAX_PATH + 1];
  ::GetTempPathA(sizeof temp, temp);
  return std::filesystem::path(temp) / uniqueName();
}

class Win32World : public DirectoryWorld {
 public:
  Win32World() : DirectoryWorld(newDirectory()) {}
  ~Win32World() override {
    // The handle does not share deletion, so while it is open the file could not be removed.
    releaseHeldFile();
    leave();
    removeTree(directory());
    if (!otherDrive_.empty()) removeTree(otherDrive_);
  }
  Platform& platform() override { return *win32_; }
  void makeReadOnly(const Bytes& name) override {
    ::SetFileAttributesA((directory() / name).string().c_str(), FILE_ATTRIBUTE_READONLY);
  }
  bool namesHaveCase() const override { return false; }
  std::unique_ptr<Platform> anotherRun() override { return makeSystemPlatform(); }
  std::optional<Bytes> directoryOnAnotherDrive() override {
    const std::string path = "D:\\" + uniqueName();
    // A missing drive marks the test as failed but does not stop it; the caller gets nullopt.
    if (!::CreateDirectoryA(path.c_str(), nullptr)) {
      ADD_FAILURE() << "no drive D: to work on (scripts/wine-session makes one)";
      return std::nullopt;
    }
    // Stored only after creation succeeds, so the destructor deletes nothing it did not make.
    otherDrive_ = path;
    return path;
  }
  bool holdOpen(const Bytes& name) override {
    // Others may still open the file for reading, but writing, renaming and deleting fail until
    // release. The name resolves against the current directory.
    held_ = ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    return held_ != INVALID_HANDLE_VALUE;
  }
  void releaseHeldFile() override {
    if (held_ != INVALID_HANDLE_VALUE) ::CloseHandle(held_);
    // Resetting the handle makes a second release harmless, as when the destructor follows a
    // test's own call.
    held_ = INVALID_HANDLE_VALUE;
  }
  std::vector<PathCase> pathCases() const override {
    // A root that already ends in a backslash gains no second one. Names starting with a drive or
    // a slash of either kind replace the directory, ".." stays unresolved, and an empty name stays
    // empty.
    return {{"C:\\BBS", "BULLS", "C:\\BBS\\BULLS"},  {"C:\\", "BULLS", "C:\\BULLS"},
            {"C:\\BBS", "..\\BULLS", "C:\\BBS\\..\\BULLS"}, {"C:\\BBS", "D:\\BULLS", "D:\\BULLS"},
            {"C:\\BBS", "\\BULLS", "\\BULLS"}, {"C:\\BBS", "DATA\\BULLS", "C:\\BBS\\DATA\\BULLS"},
            {"C:\\BBS", "\\\\server\\share\\BULLS", "\\\\server\\share\\BULLS"},
            {"C:\\BBS", "/bulls", "/bulls"},        {"C:\\BBS", "", ""}};
  }

 private:
  std::string otherDrive_;
  HANDLE held_ = INVALID_HANDLE_VALUE;
  std::unique_ptr<Platform> win32_ = makeSystemPlatform();
};

}  // namespace

std::unique_ptr<World> makeSystemWorld() { return std::make_unique<Win32World>(); }
const char* const kSystemName = "Win32";

}  // namespace wirpel::testing
