#include "base/file_identity.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/posix_io.hpp"
#include "local_service.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Every way the path can stop naming the file written, and the one way it
// still does.
TEST(FileIdentity, APathNamesTheFileWrittenOnlyWhileItIsThatFileAtThatLength) {
  testing::TemporaryFolder folder;
  const fs::path path = folder.path() / "image.dmg";
  const fs::path aside = folder.path() / "aside.dmg";
  struct Case {
    std::string name;
    std::function<void()> change;
    std::string why;  // empty: still the file written
  };
  const std::vector<Case> cases = {
      {"untouched", [] {}, ""},
      {"removed", [&] { fs::remove(path); }, "nothing is there now"},
      {"replaced",
       [&] {
         testing::write_file(aside, "other");
         fs::rename(aside, path);
       },
       "another file is there now"},
      {"a link to it in its place",
       [&] {
         fs::rename(path, aside);
         fs::create_symlink(aside, path);
       },
       "a symbolic link is there now"},
      {"grown", [&] { testing::write_file(path, "written, and more"); }, "it now holds 17 bytes, not the 7 written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path);
    fs::remove(aside);
    auto written = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_TRUE(written);
    ASSERT_TRUE(write_all(written->get(), "written"));
    auto identity = identity_of(written->get());
    ASSERT_TRUE(identity);
    c.change();
    const auto confirmed = confirm_written_file({.path = path.string(), .identity = *identity});
    EXPECT_EQ(confirmed ? std::string() : confirmed.error(), c.why);
  }
}

}  // namespace
}  // namespace corvane
