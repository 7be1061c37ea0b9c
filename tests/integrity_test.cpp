// The built installer against releases that say what their image must be:
// a cut or corrupted image is never verified or opened and the user is told
// why, and a matching one runs exactly as an image the list says nothing
// about. Which listed values count and how bytes are compared with them is
// the unit tests' part (release_list_test.cpp, image_integrity_test.cpp,
// download_test.cpp); here are the cases only a whole run shows.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "append_only_folder.hpp"
#include "installer_run.hpp"
#include "local_service.hpp"
#include "release_list_builder.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::InstallerRun;
using testing::InstallerRunResult;
using testing::LocalService;

const std::string IMAGE(300000, 'i');
const std::string IMAGE_HEX = "e327a74e9a14ae13e010f3614e258c50b6150b6845e691691f54768f8bb3b5ee";
const std::string IMAGE_SHA256 = "sha256:" + IMAGE_HEX;

std::string releases_listing(const json& size, const json& digest) {
  return testing::release_list_json({.assets = {{.size = size, .digest = digest}}});
}

class IntegrityTest : public ::testing::Test {
 protected:
  InstallerRun runner_;
};

TEST_F(IntegrityTest, TheImageMustBeWhatTheReleaseListSays) {
  struct Case {
    std::string name;
    json size;    // null: not listed
    json digest;  // as listed; null also when absent
    json image_route;
    std::string failure;  // after "Download failed: "; empty when the run completes
  };
  const std::vector<Case> cases = {
      // The listed digest is of the image as stored, after the transfer's
      // own decoding: a matching image is opened.
      {"gzip on the wire, digest of the decoded image", 300000, IMAGE_SHA256, {{"body", IMAGE}, {"gzip", true}}, ""},
      // A misconfigured server's label: the bytes, not the label, say
      // whether a page came instead of the image.
      {"labelled as a web page",
       300000,
       IMAGE_SHA256,
       {{"headers", json::array({json::array({"Content-Type", "text/html; charset=utf-8"})})}, {"body", IMAGE}},
       ""},
      {"other bytes of the same length",
       300000,
       IMAGE_SHA256,
       {{"body", std::string(300000, 'j')}},
       "Integrity: SHA-256 is abd30bef6db706e1f065d7e64781d2c5bcc0369b8a49f5cafb2f2596e0bf5e9b, the release lists " +
           IMAGE_HEX},
      // The transfer takes the connection's end for the image's end; only
      // the listed size tells the image is cut.
      {"cut short without Content-Length",
       300000,
       nullptr,
       {{"body", IMAGE}, {"content_length", false}, {"cut_after", 100000}},
       "Integrity: received 100,000 bytes, the release lists 300,000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalService service(
        json{{"/releases", {{"body", releases_listing(c.size, c.digest)}}}, {"/image", c.image_route}});
    const InstallerRunResult result = runner_.run({.service_url = service.base_url()});
    const fs::path image = result.tmpdir / "corvane-installer" / "corvane.dmg";
    if (c.failure.empty()) {
      ASSERT_TRUE(result.exit.succeeded()) << result.standard_error;
      EXPECT_EQ(testing::read_file(image), IMAGE);
      EXPECT_EQ(result.calls_of("open").size(), 1u);
      EXPECT_EQ(result.standard_output.find("Integrity"), std::string::npos);
      continue;
    }
    EXPECT_EQ(result.exit.exit_status, 1);
    const std::string message = "Download failed: " + c.failure;
    EXPECT_NE(result.standard_error.find("\n" + message), std::string::npos) << result.standard_error;
    ASSERT_EQ(result.dialog_scripts().size(), 1u);
    EXPECT_TRUE(result.dialog_scripts()[0].starts_with("display dialog \"" + message)) << result.dialog_scripts()[0];
    EXPECT_FALSE(fs::exists(image)) << "a known-bad image is left behind";
    EXPECT_TRUE(result.calls_of("spctl").empty());
    EXPECT_TRUE(result.calls_of("open").empty());
  }
}

// A known-bad image that cannot be removed must not pass for gone: the user
// is told it is still there and must not be used.
TEST_F(IntegrityTest, ARejectedImageThatCannotBeRemovedIsNamedAsStillThere) {
  LocalService service(json{{"/releases", {{"body", releases_listing(300000, IMAGE_SHA256)}}},
                            {"/image", {{"body", std::string(300000, 'j')}}}});
  testing::TemporaryFolder tmp;
  const fs::path folder = tmp.path() / "corvane-installer";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all);
  testing::AppendOnlyFolder keeping(folder);
  if (!keeping.held()) {
    GTEST_SKIP() << keeping.reason();
  }

  const InstallerRunResult result = runner_.run({.service_url = service.base_url(), .tmpdir = tmp.path().string()});
  EXPECT_EQ(result.exit.exit_status, 1);
  const fs::path image = folder / "corvane.dmg";
  const std::string message =
      "Download failed: Integrity: SHA-256 is abd30bef6db706e1f065d7e64781d2c5bcc0369b8a49f5cafb2f2596e0bf5e9b, the "
      "release lists " +
      IMAGE_HEX + "; the image could not be removed (" + std::strerror(EPERM) +
      ") and must not be used: " + image.string();
  EXPECT_NE(result.standard_error.find("\n" + message + "\n"), std::string::npos) << result.standard_error;
  ASSERT_EQ(result.dialog_scripts().size(), 1u);
  EXPECT_TRUE(result.dialog_scripts()[0].starts_with("display dialog \"" + message + "\""))
      << result.dialog_scripts()[0];
  EXPECT_TRUE(fs::exists(image));
  EXPECT_TRUE(result.calls_of("spctl").empty());
  EXPECT_TRUE(result.calls_of("open").empty());
}

}  // namespace
}  // namespace corvane
