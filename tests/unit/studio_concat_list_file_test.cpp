/*
 * Checks ConcatListFile::create, which writes the given text to a new file in a folder and returns
 * either an owner of that file or the system's error text. Each test works in its own folder made
 * by mkdtemp under /tmp, which TearDown removes with everything left in it. The tests check that
 * two lists get distinct names and owner-only permissions, and that the file goes away through
 * remove() or when a moved-to owner is destroyed. They also check that a failed creation, whether
 * at open or partway through the write, leaves no file behind.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "studio/concat_list_file.hpp"

namespace tovira {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class StudioConcatListFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the name must be a writable array. A null return
    // stops the test before folder_ is set.
    char name[] = "/tmp/tovira-listfile-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(StudioConcatListFile, EachListIsANewPrivateFileRemovedByItsOwner) {
  auto first = ConcatListFile::create(folder_, "file 'a'\n");
  auto second = ConcatListFile::create(folder_, "file 'b'\n");
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  // Two lists made in the same folder must not share a name, or the second would overwrite the
  // first.
  EXPECT_NE(first->path(), second->path());
  for (const auto* list : {&*first, &*second}) {
    EXPECT_EQ(list->path().parent_path(), folder_);
    const std::string name = list->path().filename().native();
    EXPECT_TRUE(name.starts_with("tovira_concat_list_") && name.ends_with(".txt")) << name;
    struct stat info {};
    ASSERT_EQ(::stat(list->path().c_str(), &info), 0);
    // Only the permission bits are compared: 0600 is read and write for the owner and nothing for
    // anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(read_all(first->path()), "file 'a'\n");
  EXPECT_EQ(read_all(second->path()), "file 'b'\n");

  const fs::path first_path = first->path();
  first->remove();
  EXPECT_FALSE(fs::exists(first_path));
  EXPECT_TRUE(fs::exists(second->path()));
  // Removing an already removed list must neither fail nor throw.
  first->remove();  // a second removal is harmless

  const fs::path second_path = second->path();
  {
    // The moved-to owner takes over the path. Its destructor removes the file when this block
    // ends, and the check after the block confirms that.
    ConcatListFile moved = std::move(*second);
    EXPECT_EQ(moved.path(), second_path);
  }
  EXPECT_FALSE(fs::exists(second_path));
}

TEST_F(StudioConcatListFile, CreationFailureIsTheSystemTextAndLeavesNothing) {
  auto missing = ConcatListFile::create(folder_ / "absent", "file 'a'\n");
  ASSERT_FALSE(missing.has_value());
  // The error text is the system message followed by "(os error N)". Here N is ENOENT, and for the
  // plain file it is ENOTDIR.
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  std::ofstream(folder_ / "plain") << "x";
  auto not_dir = ConcatListFile::create(folder_ / "plain", "file 'a'\n");
  ASSERT_FALSE(not_dir.has_value());
  EXPECT_EQ(not_dir.error(), "Not a directory (os error 20)");
  // Only "plain" is left, so the failed creation put no list beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(StudioConcatListFile, AWriteThatFailsPartWayLeavesNoListBehind) {
  // Its unique name would never be reused, so nothing would ever clean it up.
  // A file size limit makes the write fail after the file exists.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with EFBIG (27) instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // A 4-byte limit lets the file be created but cuts short the write of the 26-byte text.
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto list = ConcatListFile::create(folder_, "file 'a long enough name'\n");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), "File too large (os error 27)");
  EXPECT_TRUE(fs::is_empty(folder_));
}

}  // namespace
}  // namespace tovira
