// The built installer with the signer pinned to one team, and without a pin:
// every Gatekeeper verdict against an image signed by that team or another,
// with a codesign stand-in that judges the requirement it is given.
#include <gtest/gtest.h>

#include "installer_run.hpp"
#include "local_service.hpp"
#include "progress_channel.hpp"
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
const std::string SPCTL_MISSING = "Warning: could not run spctl (No such file or directory), proceeding\n";

enum class Assessment { accepts, rejects, missing };
enum class Signer { team, other_team, no_codesign };

const char* name_of(Assessment assessment) {
  switch (assessment) {
    case Assessment::accepts:
      return "spctl accepts";
    case Assessment::rejects:
      return "spctl rejects";
    case Assessment::missing:
      return "spctl missing";
  }
  return "";
}

const char* name_of(Signer signer) {
  switch (signer) {
    case Signer::team:
      return "signed by the expected team";
    case Signer::other_team:
      return "signed by another team";
    case Signer::no_codesign:
      return "codesign missing";
  }
  return "";
}

class SignerPinTest : public ::testing::Test {
 protected:
  void SetUp() override { remove_channel_files(); }
  void TearDown() override { remove_channel_files(); }

  // One run with the given Gatekeeper verdict and signer; the codesign
  // stand-in takes STAND_IN_CODESIGN_TEAM as the team in the image's signature.
  InstallerRunResult run(Assessment assessment, Signer signer, const std::string& expected_team) {
    InstallerRunOptions options{
        .service_url = service_.base_url(), .tools = {"osascript", "open"}, .expected_team_id = expected_team};
    if (assessment != Assessment::missing) options.tools.push_back("spctl");
    if (signer != Signer::no_codesign) options.tools.push_back("codesign");
    if (assessment == Assessment::rejects) options.environment["STAND_IN_SPCTL"] = "reject";
    options.environment["STAND_IN_CODESIGN_TEAM"] = signer == Signer::team ? TEAM : OTHER_TEAM;
    return runner_.run(options);
  }

  LocalService service_{
      json{{"/releases",
            {{"body", json::array({{{"tag_name", "v1.4.0"},
                                    {"name", "corvane 1.4.0"},
                                    {"assets", json::array({{{"name", "corvane.dmg"}, {"url", "{base}/image"}}})}}})
                          .dump()}}},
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
      {Assessment::accepts, Signer::team, "Signature verified OK\n", SUCCESS_DIALOG, true},
      {Assessment::accepts, Signer::other_team, "", NOT_SIGNED_BY_TEAM, false},
      {Assessment::accepts, Signer::no_codesign, "", NOT_SIGNED_BY_TEAM, false},
      {Assessment::rejects, Signer::team, "codesign verification OK (spctl: " + SPCTL_REJECTION + ")\n", SUCCESS_DIALOG,
       true},
      {Assessment::rejects, Signer::other_team, "", SPCTL_REJECTED_IT, false},
      {Assessment::rejects, Signer::no_codesign, "", SPCTL_REJECTED_IT, false},
      {Assessment::missing, Signer::team, SPCTL_MISSING, SUCCESS_DIALOG, true},
      {Assessment::missing, Signer::other_team, SPCTL_MISSING, NOT_SIGNED_BY_TEAM, false},
      {Assessment::missing, Signer::no_codesign, SPCTL_MISSING, NOT_SIGNED_BY_TEAM, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(name_of(c.assessment)) + ", " + name_of(c.signer));
    auto result = run(c.assessment, c.signer, TEAM);
    const std::string path = image_path(result);

    EXPECT_EQ(result.exit.exit_status, 0) << result.standard_error;
    EXPECT_EQ(console_after_verifying(result),
              with_path(c.console, path) + (c.opened ? "Opening " + path + "...\n" : ""));
    EXPECT_EQ(dialog_texts(result), std::vector<std::string>{with_path(c.dialog, path)});
    EXPECT_EQ(result.calls_of("open").size(), c.opened ? 1u : 0u);

    // The pinned check runs once, whatever Gatekeeper said, and what codesign
    // says about it stays out of the console.
    const auto checks = result.calls_of("codesign");
    EXPECT_EQ(checks.size(), c.signer == Signer::no_codesign ? 0u : 1u);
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
      {Assessment::accepts, "Signature verified OK\n", false},
      {Assessment::rejects, "codesign verification OK (spctl: " + SPCTL_REJECTION + ")\n", true},
      {Assessment::missing, SPCTL_MISSING, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(name_of(c.assessment));
    auto result = run(c.assessment, Signer::other_team, "");
    const std::string path = image_path(result);

    EXPECT_EQ(result.exit.exit_status, 0) << result.standard_error;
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
