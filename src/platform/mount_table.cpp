#include "platform/mount_table.h"

#include <array>
#include <charconv>
#include <vector>

namespace wirpel {
namespace {

std::vector<std::string_view> wordsOf(std::string_view line, char separator) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const auto end = line.find(separator);
    if (end != 0) words.push_back(line.substr(0, end));
    if (end == std::string_view::npos) break;
    line.remove_prefix(end + 1);
  }
  return words;
}

// The value of option `name` in a comma list ("vers=3" gives "3"), or whether a
// flag is there ("nobrl" gives an empty value); nothing when it is not there.
bool hasOption(std::string_view options, std::string_view name, std::string_view* value = nullptr) {
  for (const std::string_view option : wordsOf(options, ',')) {
    const auto equals = option.find('=');
    if (option.substr(0, equals) != name) continue;
    if (value) *value = equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1);
    return true;
  }
  return false;
}

// Network file systems whose locks the program cannot vouch for: their servers may
// or may not keep them.
constexpr std::array<std::string_view, 14> kOtherNetworkTypes = {
    "9p", "afs", "ceph", "coda", "davfs", "glusterfs", "gpfs", "lustre", "ncp", "ncpfs", "smbfs", "sshfs", "vboxsf",
    "virtiofs"};

Platform::LockReach reachOf(std::string_view type, std::string_view source, std::string_view options) {
  using Kind = Platform::LockReach::Kind;
  Platform::LockReach reach;
  reach.fileSystem = Bytes(type);
  if (type == "cifs" || type == "smb3") {
    if (hasOption(options, "nobrl")) {
      reach.kind = Kind::Local;
      reach.option = "nobrl";
    }
    return reach;
  }
  if (type == "nfs" || type == "nfs4") {
    std::string_view version;
    if (type == "nfs4" || (hasOption(options, "vers", &version) && version.starts_with("4"))) return reach;
    std::string_view local;
    if (hasOption(options, "nolock")) {
      reach.kind = Kind::Local;
      reach.option = "nolock";
    } else if (hasOption(options, "local_lock", &local) && (local == "posix" || local == "all")) {
      reach.kind = Kind::Local;
      reach.option = "local_lock=" + Bytes(local);
    }
    return reach;
  }
  const std::string_view bare = type.starts_with("fuse.") ? type.substr(5) : type;
  bool network = false;
  for (const std::string_view other : kOtherNetworkTypes) network = network || bare == other;
  // A source naming a server: "//server/share", "server:/path", "user@server:path".
  const auto colon = source.find(':');
  network = network || source.starts_with("//") ||
            (colon != std::string_view::npos && colon > 0 && source.find('/') > colon);
  if (network) reach.kind = Kind::Unknown;
  return reach;
}

}  // namespace

Platform::LockReach lockReachIn(std::string_view mountTable, std::uint32_t major, std::uint32_t minor) {
  Platform::LockReach reach;
  for (const std::string_view line : wordsOf(mountTable, '\n')) {
    const std::vector<std::string_view> words = wordsOf(line, ' ');
    if (words.size() < 3) continue;
    const std::string_view device = words[2];
    const auto colon = device.find(':');
    std::uint32_t lineMajor = 0, lineMinor = 0;
    if (colon == std::string_view::npos ||
        std::from_chars(device.data(), device.data() + colon, lineMajor).ec != std::errc() ||
        std::from_chars(device.data() + colon + 1, device.data() + device.size(), lineMinor).ec != std::errc() ||
        lineMajor != major || lineMinor != minor)
      continue;
    std::size_t dash = 6;
    while (dash < words.size() && words[dash] != "-") ++dash;
    if (dash + 1 >= words.size()) continue;
    const std::string_view type = words[dash + 1];
    const std::string_view source = dash + 2 < words.size() ? words[dash + 2] : std::string_view();
    // The kernel shows a file system's own options after the source, the mount's
    // own before the tags; cifs and NFS show theirs in the last list.
    const std::string_view options = dash + 3 < words.size() ? words[dash + 3] : std::string_view();
    reach = reachOf(type, source, Bytes(words[5]) + "," + Bytes(options));
  }
  return reach;
}

}  // namespace wirpel
