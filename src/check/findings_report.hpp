#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "check/release_findings.hpp"

namespace corvane {

/// What the check concludes: its exit status and, when it fails, why.
struct CheckConclusion {
  /// 0 when the check passes, 1 when it fails.
  int status = 0;
  /// One line; empty when the check passes.
  std::string reason;
};

/// Without `expect`: passes when the installer would download an image that
/// the list shows as uploaded (and, when it was fetched, the image
/// downloaded and the installer would open it). With it: passes only when
/// the installer would choose exactly that tag, with an uploaded disk image
/// that lists a usable size and digest, and, when
/// the image was fetched, one that downloaded, matched both and passed the
/// checks the installer would act on.
CheckConclusion judge_findings(const ReleaseFindings& findings, const std::optional<std::string>& expect);

/// The warnings about the chosen image: one for a missing size, one for a
/// missing digest, each saying which check is off; none for an image still
/// being uploaded, which fails the check instead.
std::vector<std::string> integrity_warnings(const ReleaseFindings& findings);

/// The warning about the list's address, when it has moved for good: the
/// installer finds it only while the service keeps redirecting, so the
/// build should name the new one.
std::vector<std::string> list_warnings(const ReleaseFindings& findings);

/// The findings for people, line by line in the list's order, ending with
/// the verdict's line; a character from outside that prints as nothing
/// shows as "<U+XXXX>".
std::string findings_text(const ReleaseFindings& findings, const std::optional<std::string>& expect,
                          const CheckConclusion& verdict);

/// The same findings for machines, under keys that stay as they are.
nlohmann::json findings_json(const ReleaseFindings& findings, const std::optional<std::string>& expect,
                             const CheckConclusion& verdict);

/// The stable name of a reason or a verdict, as the JSON document gives it.
std::string_view pass_over_key(ReleasePassOver reason);
std::string_view asset_verdict_key(AssetVerdict verdict);
std::string_view no_image_key(NoImageReason reason);
std::string_view check_key(ImageCheck check);
std::string_view check_outcome_key(CheckOutcome outcome);

}  // namespace corvane
