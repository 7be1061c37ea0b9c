#include "messages/run_messages.hpp"

#include <gtest/gtest.h>

#include <expected>

using namespace corvane;

// Both programs tell a failed list in the run's words, with its prefix; a
// release without an image is told in the release's own words alone.
TEST(UpdateCheckFailureText, AFailedListCarriesTheRunsPrefix) {
  const ClientFailure refused("API error: refused", RequestsUsedUp{.retry_at = 1767225600});
  auto failed = settle_update_check(std::unexpected(refused));
  ASSERT_FALSE(failed.choice);
  EXPECT_EQ(update_check_failure_text(failed), "Failed to check for updates: API error: refused");

  // A release that offers no disk image.
  const auto no_image = settle_update_check(Release{});
  ASSERT_FALSE(no_image.choice);
  EXPECT_EQ(update_check_failure_text(no_image), NO_INSTALLER_MESSAGE);
}
