// The folder tree's roots from mount tables the tests write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/MountTable.h"

namespace {

// One expected root. The field order lets the tables below be written as rows of path, caption and
// kind.
struct Expected {
    std::string path, caption;
    int kind;
};

// Compares position by position, so the order of the roots counts as well. The size check comes
// first and leaves this helper on a mismatch, which keeps the loop from indexing past the shorter
// list.
void ExpectRoots(const std::vector<mounts::Root>& roots, const std::vector<Expected>& expected)
{
    ASSERT_EQ(roots.size(), expected.size());
    for (size_t i = 0; i < roots.size(); ++i) {
        EXPECT_EQ(roots[i].path, expected[i].path) << i;
        EXPECT_EQ(roots[i].caption, expected[i].caption) << i;
        EXPECT_EQ(roots[i].kind, expected[i].kind) << i;
    }
}

// Mixes volumes that become roots with system mounts that must not, such as /proc, /run and
// /boot/efi. Mount tables write a space as octal \040, which has to be decoded. The last two lines
// are to be skipped: one has too few fields, the other a mount point that is not absolute.
const char* kTable =
    "sysfs /sys sysfs rw,nosuid 0 0\n"
    "proc /proc proc rw 0 0\n"
    "/dev/nvme0n1p2 / ext4 rw,relatime 0 0\n"
    "/dev/nvme0n1p1 /boot/efi vfat rw 0 0\n"
    "tmpfs /run tmpfs rw 0 0\n"
    "/dev/sdb1 /media/ann/HOLIDAY\\040PICS vfat rw,nosuid 0 0\n"
    "/dev/sr0 /run/media/ann/DISC iso9660 ro 0 0\n"
    "nas:/photos /srv/photos nfs4 rw 0 0\n"
    "//nas/share /home/ann/share cifs rw 0 0\n"
    "/dev/sdc1 /mnt/backup ext4 rw 0 0\n"
    "broken line\n"
    "/dev/sdd1 relative ext4 rw 0 0\n";

}  // namespace

TEST(MountTable, RootsAreTheFileSystemHomeAndRemovableOpticalAndNetworkVolumes)
{
    // Labels are looked up by device. This one gives /mnt/backup the caption "Backup disk", where
    // the last part of the path would have given "backup".
    const std::map<std::string, std::string> labels = {{"/dev/sdc1", "Backup disk"}};
    ExpectRoots(mounts::ParseRoots(kTable, "/home/ann", labels),
                {{"/", "/", mounts::kRootFixed},
                 {"/home/ann/", "ann", mounts::kRootFixed},
                 {"/media/ann/HOLIDAY PICS/", "HOLIDAY PICS", mounts::kRootRemovable},
                 {"/run/media/ann/DISC/", "DISC", mounts::kRootOptical},
                 {"/srv/photos/", "photos", mounts::kRootRemote},
                 {"/home/ann/share/", "share", mounts::kRootRemote},
                 {"/mnt/backup/", "Backup disk", mounts::kRootRemovable}});
}

TEST(MountTable, AStickAppearsAndGoesWithItsLine)
{
    const std::string before = "/dev/sda1 / ext4 rw 0 0\n";
    const std::string with = before + "/dev/sdb1 /media/ann/STICK exfat rw 0 0\n";
    ExpectRoots(mounts::ParseRoots(before, "/home/ann"),
                {{"/", "/", mounts::kRootFixed}, {"/home/ann/", "ann", mounts::kRootFixed}});
    // Home is given with a trailing slash here and without one above; both give the same root,
    // "/home/ann/".
    ExpectRoots(mounts::ParseRoots(with, "/home/ann/"),
                {{"/", "/", mounts::kRootFixed},
                 {"/home/ann/", "ann", mounts::kRootFixed},
                 {"/media/ann/STICK/", "STICK", mounts::kRootRemovable}});
}

TEST(MountTable, HomeAtTheTopAndRepeatedMountsGiveOneRoot)
{
    const std::string table =
        "/dev/sdb1 /media/x vfat rw 0 0\n"
        "/dev/sr0 /media/x iso9660 ro 0 0\n"
        "/dev/sdc1 /media/ vfat rw 0 0\n";
    // The later line for a mount point wins: /media/x is first vfat, then iso9660, and appears
    // once as optical. A home of "/" merges with the file system root, and a volume mounted on
    // /media itself adds none.
    ExpectRoots(mounts::ParseRoots(table, "/"),
                {{"/", "/", mounts::kRootFixed}, {"/media/x/", "x", mounts::kRootOptical}});
    // The file system root does not depend on the table: it is there even with no lines and no
    // home.
    ExpectRoots(mounts::ParseRoots("", ""), {{"/", "/", mounts::kRootFixed}});
}

TEST(MountTable, ThisMachineHasTheFileSystemRootFirst)
{
    // The real table differs between machines, so only what holds on each of them is checked.
    const std::vector<mounts::Root> roots = mounts::ReadRoots();
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots[0].path, "/");
    for (const mounts::Root& r : roots) EXPECT_EQ(r.path.back(), '/') << r.path;
}

TEST(MountTableWatch, NothingMountedMeansNoChangeSinceTheLastLook)
{
    // The first look may say yes (it takes the table as seen); with nothing
    // mounted or unmounted in between, the next ones say no.
    mounts::MountTableChangedSinceLastLook();
    EXPECT_FALSE(mounts::MountTableChangedSinceLastLook());
    EXPECT_FALSE(mounts::MountTableChangedSinceLastLook());
}
