#include "verification/image_checks.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/posix_io.hpp"
#include "local_service.hpp"

// Every optional read here follows an ASSERT that returns when it is empty,
// which the check cannot follow.
// NOLINTBEGIN(bugprone-unchecked-optional-access)

namespace corvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Enough for a stand-in to start on a busy machine; the tools that hang are
// given SHORT_LIMIT instead and always outlive it.
constexpr milliseconds LIMIT{60000};
constexpr milliseconds SHORT_LIMIT{100};

// The stand-in spctl, codesign and dialog runner first (and alone) on PATH, with their
// verdicts picked through the environment, as the end-to-end runs do.
class ImageChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    fs::create_directories(empty_bin_);
    for (const char* tool : {"spctl", "codesign", "osascript"}) {
      fs::create_symlink(fs::path(CORVANE_STAND_INS_DIR) / tool, bin_ / tool);
    }
    testing::write_file(image_, "image bytes");
    auto file = open_retrying(image_.c_str(), O_RDONLY);
    ASSERT_TRUE(file);
    auto identity = identity_of(file->get());
    ASSERT_TRUE(identity);
    written_ = {.path = image_, .identity = *identity};
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    ::setenv("PATH", bin_.c_str(), 1);
    for (const char* name : STAND_IN_SETTINGS) ::unsetenv(name);
  }
  void TearDown() override {
    if (saved_path_) {
      ::setenv("PATH", saved_path_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    for (const char* name : STAND_IN_SETTINGS) ::unsetenv(name);
  }

  // A mode of a stand-in, or "missing" for a PATH without the tools.
  void pick(const char* variable, const std::string& mode) {
    if (mode == "missing") {
      ::setenv("PATH", empty_bin_.c_str(), 1);
    } else {
      ::setenv("PATH", bin_.c_str(), 1);
      ::setenv(variable, mode.c_str(), 1);
    }
  }

  static constexpr const char* STAND_IN_SETTINGS[] = {"STAND_IN_SPCTL", "STAND_IN_CODESIGN", "STAND_IN_CODESIGN_TEAM",
                                                      "STAND_IN_LOG_DIR", "STAND_IN_VERBOSE"};
  testing::TemporaryFolder temporary_;
  const fs::path bin_ = temporary_.path() / "bin";
  const fs::path empty_bin_ = temporary_.path() / "empty";
  const std::string image_ = (temporary_.path() / "corvane.dmg").string();
  // The image as written, whose path the checks confirm before each tool.
  WrittenFile written_;
  std::optional<std::string> saved_path_;
};

struct Case {
  std::string mode;
  milliseconds limit;
  CheckOutcome outcome;
  std::string detail;
};

// spctl's own explanation is the detail, trimmed; one
// that gave none in time is said to have given none (the limit in whole
// seconds, rounded down).
TEST_F(ImageChecks, TheAssessmentIsSpctlsVerdictWithItsExplanation) {
  const std::vector<Case> cases = {
      {"accept", LIMIT, CheckOutcome::passed, image_ + ": accepted\nsource=Test Developer ID"},
      {"reject", LIMIT, CheckOutcome::failed, image_ + ": rejected\nsource=no usable signature"},
      {"signal", LIMIT, CheckOutcome::failed, ""},
      {"hang", SHORT_LIMIT, CheckOutcome::failed, "spctl gave no verdict within 0 seconds"},
      {"missing", LIMIT, CheckOutcome::could_not_run, std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    pick("STAND_IN_SPCTL", c.mode);
    const CheckVerdict verdict = assess_image(written_, c.limit).value();
    EXPECT_EQ(verdict.check, ImageCheck::assessment);
    EXPECT_EQ(verdict.outcome, c.outcome);
    EXPECT_EQ(verdict.passed(), c.outcome == CheckOutcome::passed);
    EXPECT_EQ(verdict.detail, c.detail);
  }
}

// What codesign prints is never passed on: the details are our own words.
TEST_F(ImageChecks, TheSignatureCheckIsCodesignsVerdictInOurWords) {
  const std::vector<Case> cases = {
      {"accept", LIMIT, CheckOutcome::passed, "the signature is valid"},
      {"reject", LIMIT, CheckOutcome::failed, "codesign rejected the signature"},
      {"signal", LIMIT, CheckOutcome::failed, "codesign was ended by signal 9"},
      {"hang", SHORT_LIMIT, CheckOutcome::failed, "codesign gave no verdict within 0 seconds"},
      {"missing", LIMIT, CheckOutcome::could_not_run, std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    pick("STAND_IN_CODESIGN", c.mode);
    const CheckVerdict verdict = check_signature(written_, c.limit).value();
    EXPECT_EQ(verdict.check, ImageCheck::signature);
    EXPECT_EQ(verdict.outcome, c.outcome);
    EXPECT_EQ(verdict.detail, c.detail);
  }
}

// The stand-in codesign judges the team requirement against the team it
// plays; the plain signature check asks for no team at all.
TEST_F(ImageChecks, TheTeamPinPassesOnlyForThePinnedTeamsSignature) {
  const auto team = TeamId::parse("A1B2C3D4E5");
  ASSERT_TRUE(team);
  struct TeamCase {
    std::string signer;
    CheckOutcome outcome;
    std::string detail;
  };
  const std::vector<TeamCase> cases = {
      {"A1B2C3D4E5", CheckOutcome::passed, "signed by the expected developer (team A1B2C3D4E5)"},
      {"Z9Y8X7W6V5", CheckOutcome::failed, "The disk image is not signed by the expected developer (team A1B2C3D4E5)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signer);
    ::setenv("STAND_IN_CODESIGN_TEAM", c.signer.c_str(), 1);
    const CheckVerdict pinned = check_team_pin(written_, *team, LIMIT).value();
    EXPECT_EQ(pinned.check, ImageCheck::team);
    EXPECT_EQ(pinned.outcome, c.outcome);
    EXPECT_EQ(pinned.detail, c.detail);
    EXPECT_TRUE(check_signature(written_, LIMIT).value().passed());
  }
  pick("STAND_IN_CODESIGN", "missing");
  const CheckVerdict unrun = check_team_pin(written_, *team, LIMIT).value();
  EXPECT_EQ(unrun.outcome, CheckOutcome::could_not_run);
  EXPECT_EQ(unrun.detail, std::strerror(ENOENT));
}

// The checks are read, never shown: no dialog, no console line, and the
// tools' own output stays in their pipes. Each runs its tool once, with the
// arguments the platform documents.
TEST_F(ImageChecks, TheChecksRunTheirToolsAndShowNothing) {
  const fs::path logs = temporary_.path() / "logs";
  fs::create_directories(logs);
  ::setenv("STAND_IN_LOG_DIR", logs.c_str(), 1);
  ::setenv("STAND_IN_SPCTL", "reject", 1);
  ::setenv("STAND_IN_CODESIGN", "reject", 1);
  ::setenv("STAND_IN_VERBOSE", "1", 1);
  const auto team = TeamId::parse("A1B2C3D4E5");
  ASSERT_TRUE(team);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(assess_image(written_, LIMIT).value().passed());
  EXPECT_FALSE(check_signature(written_, LIMIT).value().passed());
  EXPECT_FALSE(check_team_pin(written_, *team, LIMIT).value().passed());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  std::vector<std::vector<std::string>> calls;
  std::istringstream lines(testing::read_file(logs / "calls.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    const auto call = nlohmann::json::parse(line);
    std::vector<std::string> argv = {call["tool"].get<std::string>()};
    for (const auto& argument : call["argv"]) argv.push_back(argument.get<std::string>());
    calls.push_back(std::move(argv));
  }
  const std::string requirement =
      "=anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] exists and "
      "certificate leaf[field.1.2.840.113635.100.6.1.13] exists and certificate leaf[subject.OU] = \"A1B2C3D4E5\"";
  const std::vector<std::vector<std::string>> expected = {
      {"spctl", "--assess", "--type", "open", "--context", "context:primary-signature", "-v", image_},
      {"codesign", "--verify", "--verbose", image_},
      {"codesign", "--verify", "--verbose", "-R", requirement, image_},
  };
  EXPECT_EQ(calls, expected) << "no dialog runner, and each tool once";
}

// A path that no longer names the image written is handed to no tool: each
// check fails with why, whatever the tool would have said.
TEST_F(ImageChecks, NoToolIsHandedAPathThatNoLongerNamesTheImage) {
  const fs::path logs = temporary_.path() / "logs";
  fs::create_directories(logs);
  ::setenv("STAND_IN_LOG_DIR", logs.c_str(), 1);
  const auto team = TeamId::parse("A1B2C3D4E5");
  ASSERT_TRUE(team);
  const fs::path other = temporary_.path() / "other.dmg";
  testing::write_file(other, "someone else's image");
  fs::rename(other, image_);
  const auto why_not = [](const std::expected<CheckVerdict, std::string>& verdict) {
    return verdict ? std::string("the tool ran") : verdict.error();
  };
  const std::string why = image_ + " is no longer the image downloaded: another file is there now";
  EXPECT_EQ(why_not(assess_image(written_, LIMIT)), why);
  EXPECT_EQ(why_not(check_signature(written_, LIMIT)), why);
  EXPECT_EQ(why_not(check_team_pin(written_, *team, LIMIT)), why);
  EXPECT_FALSE(fs::exists(logs / "calls.jsonl"));
}

}  // namespace
}  // namespace corvane

// NOLINTEND(bugprone-unchecked-optional-access)
