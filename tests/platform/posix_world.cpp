/*
 * Backs the platform contract tests with a real POSIX file system. Each world gets its own fresh
 * directory under /tmp, and the helpers create or alter entries there by name. A test may drop
 * root's rights partway through, so the destructor takes them back before it deletes the directory
 * tree.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/contract_world.h"

namespace wirpel::testing {
namespace {

std::filesystem::path newDirectory() {
  // mkdtemp overwrites the X's in place, so this must be a writable array, not a pointer to a
  // literal.
  char pattern[] = "/tmp/wirpel-contract-XXXXXX";
  return ::mkdtemp(pattern);
}

class PosixWorld : public DirectoryWorld {
 public:
  PosixWorld() : DirectoryWorld(newDirectory()) {}
  ~PosixWorld() override {
    // The user comes first: setting the group back to 0 relies on root's rights.
    if (ordinary_ && (::seteuid(0) != 0 || ::setegid(0) != 0)) std::abort();
    leave();
    std::filesystem::remove_all(directory());
  }
  Platform& platform() override { return *posix_; }
  void makeReadOnly(const Bytes& name) override { ::chmod((directory() / name).c_str(), 0444); }
  bool makeFifo(const Bytes& name) override { return ::mkfifo((directory() / name).c_str(), 0666) == 0; }
  bool makeDevice(const Bytes& name, const char* device) override {
    std::filesystem::create_symlink(device, directory() / name);
    return true;
  }
  bool makeLink(const Bytes& name, const Bytes& target) override {
    // The target is stored as given, so a relative one resolves from the link's directory and may
    // dangle.
    std::filesystem::create_symlink(target, directory() / name);
    return true;
  }
  bool makeHardLink(const Bytes& name, const Bytes& existing) override {
    std::filesystem::create_hard_link(directory() / existing, directory() / name);
    return true;
  }
  bool giveTo(const Bytes& name, std::uint32_t user) override {
    // lchown changes a symlink itself, not its target; the user number also serves as the group.
    return ::geteuid() == 0 && ::lchown((directory() / name).c_str(), user, user) == 0;
  }
  bool exchangeDirectories(const Bytes& one, const Bytes& other) override {
    return ::renameat2(AT_FDCWD, (directory() / one).c_str(), AT_FDCWD, (directory() / other).c_str(),
                       RENAME_EXCHANGE) == 0;
  }
  bool removeFile(const Bytes& name) override { return std::filesystem::remove(directory() / name); }
  bool makeDirectoryReadOnly(const Bytes& name) override {
    std::filesystem::create_directory(directory() / name);
    return ::chmod((directory() / name).c_str(), 0555) == 0;
  }
  // Root may write anything: the directory is opened to "nobody", who the process
  // then acts as.
  void actAsOrdinaryUser() override {
    if (::geteuid() != 0) return;
    ::chmod(".", 0777);
    // Group before user, since after seteuid the process may no longer change its group.
    ordinary_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
  }
  std::unique_ptr<Platform> anotherRun() override { return makeSystemPlatform(); }
  std::vector<PathCase> pathCases() const override {
    // An absolute name replaces the base, ".." stays unresolved, and an empty name gives an empty
    // path.
    return {{"/bbs", "bulls", "/bbs/bulls"}, {"/bbs", "../bulls", "/bbs/../bulls"},
            {"/bbs", "/srv/bulls", "/srv/bulls"}, {"/bbs", "", ""}};
  }

 private:
  bool ordinary_ = false;
  std::unique_ptr<Platform> posix_ = makeSystemPlatform();
};

}  // namespace

std::unique_ptr<World> makeSystemWorld() { return std::make_unique<PosixWorld>(); }
const char* const kSystemName = "Posix";

}  // namespace wirpel::testing
