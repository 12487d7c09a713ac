// The Linux host owns every descriptor it opens: each is closed once, and
// none outlives the call, the file or the folder it was opened for.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/linux/files.hpp"
#include "platform/linux/folders.hpp"
#include "platform/linux/unique_fd.hpp"

namespace seamvol {
namespace {

namespace fs = std::filesystem;
using platform::Fault;
using platform::linux_host::Folders;
using platform::linux_host::UniqueFd;

// Walks /proc/self/fd, where the kernel shows one entry for each open descriptor. The iterator
// holds a descriptor of its own during the walk and is counted too, so only the difference between
// two counts means anything, not a count by itself.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// F_GETFD only reads the descriptor's flags, so asking changes nothing, and it fails for a number
// that is not open. A later open may be given the same number again, so ask before anything else
// is opened.
bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

class LinuxDescriptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the X's in place, hence a string it can change, kept in
    // folder_ only once the call has succeeded.
    std::string pattern = (fs::temp_directory_path() / "seamvol-fd-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    fs::create_directories(folder_ / "media" / "parts");
    // The unnamed stream closes at the end of the statement, so it never shows up in a count.
    std::ofstream(folder_ / "media" / "parts" / "DEMO.KR1") << "part";
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const std::string& below) const { return (folder_ / below).string(); }

  fs::path folder_;
};

TEST_F(LinuxDescriptorTest, FoldersListedTwiceAndLetGoOfLeaveNoDescriptorOpen) {
  const std::size_t before = open_descriptors();
  Folders folders;
  const std::string parts = path("media/parts");
  // Held from the root down, each relative to its parent; the second listing
  // through a descriptor of its own.
  for (int listing = 0; listing < 2; ++listing) {
    ASSERT_EQ(folders.list(parts).fault, Fault::none);
  }
  ASSERT_EQ(folders.in_folder(parts + "/DEMO.KR1").fault, Fault::none);
  // Asks only for more than before: how many folders are held depends on how deep the temporary
  // folder lies.
  EXPECT_GT(open_descriptors(), before) << "the folders are held until they are let go of";
  folders.release_all();
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(LinuxDescriptorTest, FilesMadeOpenedAndDeletedLeaveOnlyTheDescriptorsTheyGive) {
  Folders folders;
  const auto at = [&](const std::string& name) {
    return folders.in_folder(path("media/parts/" + name)).value;
  };
  ASSERT_EQ(folders.list(path("media/parts")).fault, Fault::none);
  // Counted after the listing, so that folders already held belong to the base and the later
  // counts show the files' descriptors alone.
  const std::size_t before = open_descriptors();
  using platform::Access;
  using platform::Holding;
  using platform::Links;
  namespace host = platform::linux_host;
  {
    platform::Result<UniqueFd> made = host::create_at(at("DEMO.KRZ"), Holding::held);
    ASSERT_EQ(made.fault, Fault::none);
    platform::Result<UniqueFd> part =
        host::open_at(at("DEMO.KR1"), Access::read_only, Links::refuse, Holding::held);
    ASSERT_EQ(part.fault, Fault::none);
    // Held by this process, the made file is refused to a second hold.
    EXPECT_EQ(host::open_at(at("DEMO.KRZ"), Access::read_only, Links::follow, Holding::held).fault,
              Fault::sharing_violation);
    EXPECT_EQ(host::create_at(at("DEMO.KRZ"), Holding::held).fault, Fault::already_exists);
    // The two are those of made and part; the refused open and the refused creation must have left
    // none behind.
    EXPECT_EQ(open_descriptors(), before + 2);
  }
  // Both owners have left their scope by now, so the file is no longer held when it is deleted.
  // The identity remove_at is given comes from the file as it stands on disk.
  struct stat st {};
  ASSERT_EQ(::stat(path("media/parts/DEMO.KRZ").c_str(), &st), 0);
  const platform::Status made = platform::linux_host::status_from(st);
  EXPECT_EQ(host::remove_at(at("DEMO.KRZ"), made.id), Fault::none);
  EXPECT_FALSE(fs::exists(path("media/parts/DEMO.KRZ")));
  EXPECT_EQ(open_descriptors(), before);
}

TEST(UniqueFdTest, AMovedDescriptorIsClosedOnceByItsLastOwner) {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    UniqueFd first(fd);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.is_open());
    UniqueFd third;
    // Assignment into an empty owner, where the move before it was a construction; both must leave
    // the source without the descriptor, or it would be closed twice.
    third = std::move(second);
    EXPECT_EQ(third.get(), fd);
    EXPECT_TRUE(is_open(fd));
  }
  // The plain number kept in fd outlives the three owners, which makes it possible to ask about it
  // here.
  EXPECT_FALSE(is_open(fd));
}

TEST(UniqueFdTest, AClosedOwnerIsEmptyAndACloseTheHostRefusesIsReported) {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  UniqueFd owner(fd);
  EXPECT_EQ(owner.close(), Fault::none);
  EXPECT_FALSE(owner.is_open());
  EXPECT_FALSE(is_open(fd));
  EXPECT_EQ(owner.close(), Fault::none) << "an empty owner asks the host nothing";
  // A number no open gave.
  EXPECT_NE(UniqueFd(0x7ffff000).close(), Fault::none);
}

}  // namespace
}  // namespace seamvol
