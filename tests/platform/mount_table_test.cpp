/*
 * Checks how lockReachIn reads a mount table given as text and decides whether file locks on one
 * device reach other machines. A constant table holds one line for each kind of mount, and each
 * ReachCase names a device by its major and minor number together with the answer expected for it.
 * The parameterised test runs once per case against that same table, so no case touches a real
 * mount or depends on another. A separate test with small tables of its own covers a device listed
 * twice and text that is no mount table.
 */
#include "platform/mount_table.h"

#include <gtest/gtest.h>

namespace wirpel::testing {
namespace {

using Kind = Platform::LockReach::Kind;

// The mount table of a machine with a board on one share or another; each case
// asks about one device of it.
constexpr const char* kTable =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "30 22 0:26 / /tmp rw,nosuid,nodev shared:5 - tmpfs tmpfs rw,size=1024k\n"
    "36 22 0:45 / /srv/smb rw,relatime shared:9 - cifs //192.0.2.100/share rw,vers=3.1.1,cache=strict,"
    "username=root,uid=0,noforceuid,gid=0,noforcegid,addr=192.0.2.100,file_mode=0755,dir_mode=0755,soft,nounix,"
    "serverino,mapposix,rsize=4194304,wsize=4194304,bsize=1048576,echo_interval=60,actimeo=1,closetimeo=1\n"
    "37 22 0:46 / /srv/smb-nobrl rw,relatime - cifs //192.0.2.100/share rw,vers=3.1.1,cache=strict,username=root,"
    "uid=0,noforceuid,gid=0,noforcegid,addr=192.0.2.100,soft,nounix,serverino,mapposix,nobrl,rsize=4194304\n"
    "38 22 0:47 / /srv/smb3 rw,relatime - smb3 //server/bbs rw,vers=3.0,nobrl,actimeo=1\n"
    "40 22 0:50 / /srv/nfs4 rw,relatime shared:12 - nfs4 192.0.2.100:/share rw,vers=4.1,rsize=1048576,"
    "wsize=1048576,namlen=255,hard,proto=tcp,timeo=600,retrans=2,sec=sys,clientaddr=192.0.2.15,local_lock=none,"
    "addr=192.0.2.100\n"
    "41 22 0:51 / /srv/nfs4-posix rw,relatime - nfs4 server:/bbs rw,vers=4.2,hard,proto=tcp,local_lock=posix,addr=x\n"
    "42 22 0:52 / /srv/nfs3 rw,relatime - nfs server:/bbs rw,vers=3,rsize=1048576,hard,proto=tcp,mountvers=3,"
    "mountproto=tcp,local_lock=none,addr=192.0.2.1\n"
    "43 22 0:53 / /srv/nfs3-nolock rw,relatime - nfs server:/bbs rw,vers=3,hard,nolock,proto=tcp,local_lock=all,"
    "addr=192.0.2.1\n"
    "44 22 0:54 / /srv/nfs3-posix rw,relatime - nfs server:/bbs rw,vers=3,hard,proto=tcp,local_lock=posix,addr=x\n"
    "45 22 0:55 / /srv/nfs3-all rw,relatime - nfs server:/bbs rw,vers=3,hard,proto=tcp,local_lock=all,addr=x\n"
    "46 22 0:56 / /srv/nfs3-flock rw,relatime - nfs server:/bbs rw,vers=3,hard,proto=tcp,local_lock=flock,addr=x\n"
    "47 22 0:57 / /srv/nfs2 rw,relatime - nfs server:/bbs rw,vers=2,nolock,local_lock=all,addr=x\n"
    "48 22 0:58 / /srv/sshfs rw,nosuid,nodev,relatime shared:3 - fuse.sshfs bbs@server:/srv rw,user_id=0,group_id=0\n"
    "49 22 0:59 / /srv/ceph rw,relatime - ceph 192.0.2.1:6789:/ rw,name=admin,acl\n"
    "50 22 0:60 / /srv/9p rw,relatime - 9p share rw,trans=virtio\n"
    "51 22 8:17 / /srv/local rw,relatime shared:20 - xfs /dev/sdb1 rw,attr2,inode64\n";

// One question to the table and its answer. An empty fileSystem means the name is not compared,
// while an empty option is compared and demands that no option be reported.
struct ReachCase {
  const char* what;
  std::uint32_t major, minor;
  Kind kind;
  const char* fileSystem;
  const char* option;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReachCase; a failing case is then shown by its label instead of its raw bytes.
void PrintTo(const ReachCase& c, std::ostream* out) { *out << c.what; }

class MountTable : public ::testing::TestWithParam<ReachCase> {};

TEST_P(MountTable, TellsWhetherLocksReachTheOtherMachines) {
  const ReachCase& c = GetParam();
  const Platform::LockReach reach = lockReachIn(kTable, c.major, c.minor);
  EXPECT_EQ(reach.kind, c.kind);
  // Only the device missing from the table, 0:99, leaves the name empty and so skips this check.
  if (*c.fileSystem) {
    EXPECT_EQ(reach.fileSystem, c.fileSystem);
  }
  // Compared in every case, so a Shared answer must also come without an option: 0:51 carries
  // local_lock=posix but has to report none.
  EXPECT_EQ(reach.option, c.option);
}

// Some rows differ in one detail on purpose. 0:54 and 0:56 are both NFS 3, yet local_lock=posix
// gives Local and local_lock=flock gives Shared. 0:53 has both nolock and local_lock=all and must
// name nolock, while 0:55, with local_lock=all alone, must name that. A new row needs a line in
// kTable with its own device number.
INSTANTIATE_TEST_SUITE_P(
    Table, MountTable,
    ::testing::Values(ReachCase{"the root disk", 8, 1, Kind::Shared, "ext4", ""},
                      ReachCase{"a tmpfs", 0, 26, Kind::Shared, "tmpfs", ""},
                      ReachCase{"another local disk", 8, 17, Kind::Shared, "xfs", ""},
                      ReachCase{"a device the table lacks", 0, 99, Kind::Shared, "", ""},
                      ReachCase{"SMB with its defaults", 0, 45, Kind::Shared, "cifs", ""},
                      ReachCase{"SMB with nobrl", 0, 46, Kind::Local, "cifs", "nobrl"},
                      ReachCase{"SMB under the name smb3, with nobrl", 0, 47, Kind::Local, "smb3", "nobrl"},
                      ReachCase{"NFS 4.1", 0, 50, Kind::Shared, "nfs4", ""},
                      ReachCase{"NFS 4.2 with local_lock=posix, which it ignores", 0, 51, Kind::Shared, "nfs4", ""},
                      ReachCase{"NFS 3 with its lock manager", 0, 52, Kind::Shared, "nfs", ""},
                      ReachCase{"NFS 3 with nolock", 0, 53, Kind::Local, "nfs", "nolock"},
                      ReachCase{"NFS 3 with local_lock=posix", 0, 54, Kind::Local, "nfs", "local_lock=posix"},
                      ReachCase{"NFS 3 with local_lock=all", 0, 55, Kind::Local, "nfs", "local_lock=all"},
                      ReachCase{"NFS 3 with local_lock=flock, which leaves record locks alone", 0, 56, Kind::Shared,
                                "nfs", ""},
                      ReachCase{"NFS 2 with nolock", 0, 57, Kind::Local, "nfs", "nolock"},
                      ReachCase{"sshfs", 0, 58, Kind::Unknown, "fuse.sshfs", ""},
                      ReachCase{"CephFS", 0, 59, Kind::Unknown, "ceph", ""},
                      ReachCase{"9p", 0, 60, Kind::Unknown, "9p", ""}));

TEST(MountTable, TheLastMountOfADeviceCounts) {
  const char* table =
      "36 22 0:45 / /srv/a rw - cifs //server/bbs rw,vers=3.0,nobrl\n"
      "37 36 0:45 / /srv/a rw - cifs //server/bbs rw,vers=3.0\n";
  // The first line for 0:45 has nobrl and alone would give Local; the second lacks it, so Shared
  // shows that the later line won.
  EXPECT_EQ(lockReachIn(table, 0, 45).kind, Kind::Shared);
  // Lines that are a single word, empty or cut short must be passed over without failing, which
  // leaves the answer for a device not found.
  EXPECT_EQ(lockReachIn("garbage\n\n1 2\n", 0, 45).kind, Kind::Shared);
}

}  // namespace
}  // namespace wirpel::testing
