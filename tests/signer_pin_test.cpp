// The built installer with the signer pinned to one team, and without a pin:
// every Gatekeeper verdict against an image signed by that team or another,
// with a codesign stand-in that judges the requirement it is given.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "files/progress_channel.hpp"
#include "installer_run.hpp"
#include "local_service.hpp"
#include "release_list_builder.hpp"
#include "script_literal.hpp"

namespace corvane {
namespace {

using nlohmann::json;
using testing::InstallerRun;
using testing::InstallerRunOptions;
using testing::InstallerRunResult;
using testing::LocalService;

const std::string TEAM = "A1B2C3D4E5";
const std::string OTHER_TEAM = "Z9Y8X7W6V5";
const std::string REQUIREMENT =
    "anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] exists and certificate "
    "leaf[field.1.2.840.113635.100.6.1.13] exists and certificate leaf[subject.OU] = \"A1B2C3D4E5\"";

const std::string SUCCESS_DIALOG =
    "corvane has been downloaded successfully.\n\nThe disk image will open \u2014 drag corvane to your Applications "
    "folder to install.";
const std::string NOT_SIGNED_BY_TEAM =
    "The downloaded installer could not be verified.\n\n"
    "The disk image is not signed by the expected developer (team A1B2C3D4E5).";
const std::string SPCTL_REJECTION = "{path}: rejected\nsource=no usable signature";
const std::string SPCTL_REJECTED_IT = "The downloaded installer could not be verified.\n\n" + SPCTL_REJECTION;
const std::string SPCTL_WARNING = "Warning: could not run spctl (No such file or directory), proceeding\n";

// Gatekeeper's verdict: the spctl stand-in's mode, or no spctl on PATH.
struct Assessment {
  std::string name;
  std::optional<std::string> spctl_mode;
};
const Assessment ACCEPTS{"spctl accepts", "accept"};
const Assessment REJECTS{"spctl rejects", "reject"};
const Assessment NO_SPCTL{"spctl missing", std::nullopt};

// The team whose Developer ID signature the image carries, as the codesign
// stand-in judges a requirement; no team: no codesign on PATH.
struct Signer {
  std::string name;
  std::optional<std::string> team;
};
const Signer BY_TEAM{"signed by the expected team", TEAM};
const Signer BY_OTHER_TEAM{"signed by another team", OTHER_TEAM};
const Signer NO_CODESIGN{"codesign missing", std::nullopt};

class SignerPinTest : public ::testing::Test {
 protected:
  InstallerRunResult run(const Assessment& assessment, const Signer& signer, const std::string& expected_team) {
    InstallerRunOptions options{
        .service_url = service_.base_url(), .tools = {"osascript", "open"}, .expected_team_id = expected_team};
    if (assessment.spctl_mode) {
      options.tools.push_back("spctl");
      options.environment["STAND_IN_SPCTL"] = *assessment.spctl_mode;
    }
    if (signer.team) {
      options.tools.push_back("codesign");
      options.environment["STAND_IN_CODESIGN_TEAM"] = *signer.team;
    }
    return runner_.run(options);
  }

  LocalService service_{json{{"/releases", {{"body", testing::release_list_json({})}}},
                             {"/image", {{"body", std::string(100000, 'i')}}}}};
  InstallerRun runner_;
};

std::string image_path(const InstallerRunResult& result) {
  return (result.tmpdir / "corvane-installer" / "corvane.dmg").string();
}

std::string with_path(std::string text, const std::string& path) {
  if (auto at = text.find("{path}"); at != std::string::npos) text.replace(at, 6, path);
  return text;
}

// What the run printed from the verification on, the "Verifying" line excluded.
std::string console_after_verifying(const InstallerRunResult& result) {
  const std::string verifying = "Verifying signature of " + image_path(result) + "...\n";
  const auto at = result.standard_output.find(verifying);
  return at == std::string::npos ? "(never verified)" : result.standard_output.substr(at + verifying.size());
}

std::vector<std::string> dialog_texts(const InstallerRunResult& result) {
  std::vector<std::string> texts;
  for (const auto& script : result.dialog_scripts()) {
    const auto literal = testing::read_script_literal(script, script.find('"'));
    texts.push_back(literal ? literal->value : "(unreadable: " + script + ")");
  }
  return texts;
}

TEST_F(SignerPinTest, WithAPinOnlyAnImageOfThatTeamIsOpened) {
  struct Case {
    Assessment assessment;
    Signer signer;
    std::string console;  // after "Verifying signature of ...", before "Opening ..."
    std::string dialog;
    bool opened;
  };
  const std::vector<Case> cases = {
      {ACCEPTS, BY_TEAM, "Signature verified OK\n", SUCCESS_DIALOG, true},
      {ACCEPTS, BY_OTHER_TEAM, "", NOT_SIGNED_BY_TEAM, false},
      {ACCEPTS, NO_CODESIGN, "", NOT_SIGNED_BY_TEAM, false},
      {REJECTS, BY_TEAM, "codesign verification OK (spctl: " + SPCTL_REJECTION + ")\n", SUCCESS_DIALOG, true},
      {REJECTS, BY_OTHER_TEAM, "", SPCTL_REJECTED_IT, false},
      {REJECTS, NO_CODESIGN, "", SPCTL_REJECTED_IT, false},
      {NO_SPCTL, BY_TEAM, SPCTL_WARNING, SUCCESS_DIALOG, true},
      {NO_SPCTL, BY_OTHER_TEAM, SPCTL_WARNING, NOT_SIGNED_BY_TEAM, false},
      {NO_SPCTL, NO_CODESIGN, SPCTL_WARNING, NOT_SIGNED_BY_TEAM, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assessment.name + ", " + c.signer.name);
    auto result = run(c.assessment, c.signer, TEAM);
    const std::string path = image_path(result);

    EXPECT_TRUE(result.exit.succeeded()) << result.standard_error;
    EXPECT_EQ(console_after_verifying(result),
              with_path(c.console, path) + (c.opened ? "Opening " + path + "...\n" : ""));
    EXPECT_EQ(dialog_texts(result), std::vector<std::string>{with_path(c.dialog, path)});
    EXPECT_EQ(result.calls_of("open").size(), c.opened ? 1u : 0u);

    // The pinned check runs once, whatever Gatekeeper said, and what codesign
    // says about it stays out of the console.
    const auto checks = result.calls_of("codesign");
    EXPECT_EQ(checks.size(), c.signer.team ? 1u : 0u);
    if (checks.size() == 1) {
      EXPECT_EQ(checks[0]["argv"], json({"--verify", "--verbose", "-R", "=" + REQUIREMENT, path}));
      EXPECT_EQ(checks[0]["stdin"], "/dev/null");
      EXPECT_TRUE(checks[0]["stdout"].get<std::string>().starts_with("pipe:"));
      EXPECT_TRUE(checks[0]["stderr"].get<std::string>().starts_with("pipe:"));
    }
    for (const auto& console : {result.standard_output, result.standard_error}) {
      EXPECT_EQ(console.find("valid on disk"), std::string::npos);
      EXPECT_EQ(console.find("code requirement"), std::string::npos);
    }
  }
}

TEST_F(SignerPinTest, WithoutAPinAnySignatureDoesAndNoRequirementIsAsked) {
  struct Case {
    Assessment assessment;
    std::string console;
    bool plain_fallback;  // codesign without a requirement, after spctl rejected
  };
  const std::vector<Case> cases = {
      {ACCEPTS, "Signature verified OK\n", false},
      {REJECTS, "codesign verification OK (spctl: " + SPCTL_REJECTION + ")\n", true},
      {NO_SPCTL, SPCTL_WARNING, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assessment.name);
    auto result = run(c.assessment, BY_OTHER_TEAM, "");
    const std::string path = image_path(result);

    EXPECT_TRUE(result.exit.succeeded()) << result.standard_error;
    EXPECT_EQ(console_after_verifying(result), with_path(c.console, path) + "Opening " + path + "...\n");
    EXPECT_EQ(dialog_texts(result), std::vector<std::string>{SUCCESS_DIALOG});
    EXPECT_EQ(result.calls_of("open").size(), 1u);
    const auto checks = result.calls_of("codesign");
    EXPECT_EQ(checks.size(), c.plain_fallback ? 1u : 0u);
    if (c.plain_fallback && checks.size() == 1) {
      EXPECT_EQ(checks[0]["argv"], json({"--verify", "--verbose", path}));
    }
  }
}

}  // namespace
}  // namespace corvane
