#include "release/release_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "local_service.hpp"
#include "release/release_list.hpp"
#include "release_list_builder.hpp"

using namespace corvane;

namespace {

// The release as the list reader hands it over: `members` is the body of a
// release object, which gets an eligible tag.
Release read_release(const std::string& members) {
  const std::string body = R"([{"tag_name": "v1.4.0", )" + members + "}]";
  const BodyPull pull =
      [&, at = std::size_t{0}](std::span<char> buffer) mutable -> std::expected<std::size_t, HttpFailure> {
    const std::size_t n = std::min(buffer.size(), body.size() - at);
    std::memcpy(buffer.data(), body.data() + at, n);
    at += n;
    return n;
  };
  auto list = read_release_list(pull);
  EXPECT_TRUE(list.has_value() && list->has_value()) << body;
  if (!list) return Release{};
  auto& found = *list;
  return found ? std::move(*found) : Release{};
}

TEST(ChooseInstallerAsset, LabelsTheChoiceWithTheReleaseNameOrLatest) {
  struct Case {
    const char* name_member;  // spliced in as JSON, empty for none
    std::string label;
  };
  const std::vector<Case> cases = {
      {R"("name": "1.4 beta",)", "1.4 beta"}, {"", "latest"},         {R"("name": 14,)", "latest"},
      {R"("name": null,)", "latest"},         {R"("name": "",)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name_member);
    const auto choice = choose_installer_asset(
        read_release(std::string(c.name_member) + R"("assets": [{"name": "a.dmg", "url": "u"}])"));
    ASSERT_TRUE(choice.has_value()) << choice.error();
    EXPECT_EQ(choice->version_label, c.label);
  }
}

TEST(ChooseInstallerAsset, PicksTheFirstDiskImageOrFails) {
  struct Case {
    const char* what;
    const char* release;
    std::optional<std::string> name;  // nothing: no installer
    std::string url;
  };
  const std::vector<Case> cases = {
      {"skips other files", R"({"assets": [{"name": "notes.txt", "url": "u1"}, {"name": "app.dmg", "url": "u2"}]})",
       "app.dmg", "u2"},
      {"first disk image wins", R"({"assets": [{"name": "a.dmg", "url": "u1"}, {"name": "b.dmg", "url": "u2"}]})",
       "a.dmg", "u1"},
      {"a bare extension counts", R"({"assets": [{"name": ".dmg", "url": "u"}]})", ".dmg", "u"},
      {"an asset without a name ends the search", R"({"assets": [{"url": "u1"}, {"name": "app.dmg", "url": "u2"}]})",
       std::nullopt, ""},
      {"an asset that is not an object ends the search", R"({"assets": [5, {"name": "app.dmg", "url": "u2"}]})",
       std::nullopt, ""},
      {"the extension is case-sensitive", R"({"assets": [{"name": "APP.DMG", "url": "u"}]})", std::nullopt, ""},
      {"the chosen asset needs a url", R"({"assets": [{"name": "app.dmg"}, {"name": "b.dmg", "url": "u"}]})",
       std::nullopt, ""},
      {"a url that is not a string is missing", R"({"assets": [{"name": "app.dmg", "url": 5}]})", std::nullopt, ""},
      {"assets must be an array", R"({"assets": {"name": "app.dmg", "url": "u"}})", std::nullopt, ""},
      {"assets must not be empty", R"({"assets": []})", std::nullopt, ""},
      {"assets must be present", R"({"name": "1.4"})", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string_view release = c.release;
    release.remove_prefix(1);  // the opening brace
    release.remove_suffix(1);
    const auto choice = choose_installer_asset(read_release(std::string(release)));
    if (!c.name) {
      ASSERT_FALSE(choice.has_value()) << choice->asset_name;
      EXPECT_EQ(choice.error(), "No macOS installer (.dmg) found in the latest release.");
      continue;
    }
    ASSERT_TRUE(choice.has_value()) << choice.error();
    EXPECT_EQ(choice->asset_name, *c.name);
    EXPECT_EQ(choice->asset_url, c.url);
  }
}

TEST(ChooseInstallerAsset, CarriesWhatTheListSaysOfTheImage) {
  const auto choice = choose_installer_asset(read_release(
      R"("assets": [{"name": "a.dmg", "url": "u", "size": 42, "digest": "sha256:)" + std::string(64, 'A') + "\"}]"));
  ASSERT_TRUE(choice.has_value()) << choice.error();
  EXPECT_EQ(choice->listed.size, 42u);
  EXPECT_EQ(choice->listed.sha256, std::string(64, 'a'));
}

}  // namespace

// Both programs stop where the run does: a failed list with what stood in its
// way, a release without an image with the release kept for whoever shows it.
TEST(SettleUpdateCheck, GivesTheChoiceOrWhereAndWhyTheRunStops) {
  const ClientFailure refused("API error: refused", RequestsUsedUp{.retry_at = 1767225600});
  auto failed = settle_update_check(std::unexpected(refused));
  ASSERT_FALSE(failed.choice);
  EXPECT_TRUE(failed.list_failed());
  ASSERT_TRUE(std::holds_alternative<RequestsUsedUp>(failed.choice.error().obstacle));
  EXPECT_EQ(std::get<RequestsUsedUp>(failed.choice.error().obstacle).retry_at, 1767225600);
  EXPECT_FALSE(failed.release);

  auto no_image = settle_update_check(read_release(R"("assets": [{"name": "notes.txt", "url": "u"}])"));
  ASSERT_FALSE(no_image.choice);
  EXPECT_FALSE(no_image.list_failed());
  EXPECT_EQ(no_image.choice.error().text, NO_INSTALLER_MESSAGE);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(no_image.choice.error().obstacle));
  EXPECT_EQ(no_image.release.value_or(Release{}).tag_name, "v1.4.0");

  auto chosen = settle_update_check(read_release(R"("name": "1.4", "assets": [{"name": "a.dmg", "url": "u"}])"));
  ASSERT_TRUE(chosen.choice);
  EXPECT_EQ(chosen.choice->asset_name, "a.dmg");
  EXPECT_EQ(chosen.choice->version_label, "1.4");
  const auto installer = chosen.release.value_or(Release{}).installer;
  EXPECT_EQ(installer.value_or(InstallerChoice{}).asset_url, "u");
}

namespace corvane {
namespace {

using nlohmann::json;
using testing::LocalService;

ReleaseService service_at(const LocalService& service) { return {.base_url = service.url(testing::SERVICE_LIST_BASE)}; }

// The head as sent, from its second line on: the fields alone.
std::string fields_of(const std::string& head) { return head.substr(head.find("\r\n")); }

}  // namespace

// Thirty nightly pre-releases fill the service's first page; the release to
// install is on the second, which the first names in its Link field.
TEST(ReleaseListPages, ReadsOnToTheNextPageAskedForAsTheFirstWas) {
  LocalService service(testing::service_pages(2, testing::service_release(2000, "v1.4.0", false)));
  const ListOutcome outcome =
      read_release_list_pages(service_at(service), release_list_url(service_at(service)), nullptr);
  ASSERT_TRUE(outcome.release) << outcome.release.error().text;
  EXPECT_EQ(outcome.release->tag_name, "v1.4.0");
  EXPECT_EQ(outcome.reading.pages, 2u);
  EXPECT_FALSE(outcome.reading.moved_to);
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("GET /repos/owner/corvane/releases HTTP/1.1\r\n")) << requests[0];
  EXPECT_TRUE(requests[1].starts_with("GET /repositories/7/releases?page=2 HTTP/1.1\r\n")) << requests[1];
  EXPECT_EQ(fields_of(requests[1]), fields_of(requests[0]));
}

TEST(ReleaseListPages, StopsAtTheFirstEligibleReleaseTheListsEndOrANextPageItDoesNotAskFor) {
  const json production = testing::service_release(2000, "v1.4.0", false);
  const auto one_page = [](const json& body, const std::string& link) {
    return json{{testing::SERVICE_LIST_PATH, {{"headers", testing::service_list_head(link)}, {"body", body.dump()}}}};
  };
  const testing::ClosedPort closed;
  struct Case {
    std::string name;
    json routes;
    std::optional<std::string> tag;
    std::size_t requests;
    std::optional<ListPagesUnread> unread;
  };
  const auto unread = [](ListPagesUnread::Reason reason, std::size_t pages) {
    return ListPagesUnread{.reason = reason, .pages_read = pages};
  };
  using Reason = ListPagesUnread::Reason;
  const std::vector<Case> cases = {
      {"an eligible release on the first page costs one request",
       one_page(json::array({production}), testing::service_page_links(1, 5)), "v1.4.0", 1, std::nullopt},
      {"the list ends on its last page", testing::service_pages(3, nullptr), std::nullopt, 3, std::nullopt},
      {"a relative next page",
       [&] {
         json routes = one_page(testing::service_nightly_page(1), "<?page=2>; rel=\"next\"");
         routes["/repos/owner/corvane/releases?page=2"] = {{"body", json::array({production}).dump()}};
         return routes;
       }(),
       "v1.4.0", 2, std::nullopt},
      {"a next page on another host",
       one_page(testing::service_nightly_page(1), "<http://localhost:" + std::to_string(closed.port()) +
                                                      "/repositories/7/releases?page=2>; rel=\"next\""),
       std::nullopt, 1, unread(Reason::elsewhere, 1)},
      {"a next page on another scheme",
       one_page(testing::service_nightly_page(1), "<https://127.0.0.1:" + std::to_string(closed.port()) +
                                                      "/repositories/7/releases?page=2>; rel=\"next\""),
       std::nullopt, 1, unread(Reason::elsewhere, 1)},
      {"a next page that is no address", one_page(testing::service_nightly_page(1), "<http://[::1>; rel=\"next\""),
       std::nullopt, 1, unread(Reason::unreadable, 1)},
      {"the next page in a Link field of its own, after one for the previous",
       [&] {
         json routes =
             one_page(testing::service_nightly_page(1), "</repos/owner/corvane/releases?page=1>; rel=\"prev\"");
         routes[testing::SERVICE_LIST_PATH]["headers"].push_back({"Link", "<?page=2>; rel=\"next\""});
         routes["/repos/owner/corvane/releases?page=2"] = {{"body", json::array({production}).dump()}};
         return routes;
       }(),
       "v1.4.0", 2, std::nullopt},
      {"a list longer than the pages read", testing::service_pages(12, production), std::nullopt,
       RELEASE_LIST_PAGE_LIMIT, unread(Reason::page_limit, RELEASE_LIST_PAGE_LIMIT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalService service(c.routes);
    const ListOutcome outcome =
        read_release_list_pages(service_at(service), release_list_url(service_at(service)), nullptr);
    EXPECT_EQ(service.requests().size(), c.requests);
    EXPECT_EQ(outcome.reading.pages, c.requests);
    if (c.tag) {
      ASSERT_TRUE(outcome.release) << outcome.release.error().text;
      EXPECT_EQ(outcome.release->tag_name, *c.tag);
      continue;
    }
    ASSERT_FALSE(outcome.release);
    EXPECT_EQ(outcome.release.error().text, "No production release found");
    const auto* found = std::get_if<ListPagesUnread>(&outcome.release.error().obstacle);
    ASSERT_EQ(found != nullptr, c.unread.has_value());
    if (!found || !c.unread) continue;
    EXPECT_EQ(found->reason, c.unread->reason);
    EXPECT_EQ(found->pages_read, c.unread->pages_read);
  }
}

// Pages add requests, not time: the list's deadline covers all of them.
TEST(ReleaseListPages, AllPagesShareTheListsDeadline) {
  json routes = testing::service_pages(6, nullptr);
  for (auto& route : routes) route["delay_head"] = 0.4;
  LocalService service(routes);
  ReleaseService settings = service_at(service);
  settings.list_deadline = std::chrono::milliseconds(1000);
  const auto started = std::chrono::steady_clock::now();
  const ListOutcome outcome = read_release_list_pages(settings, release_list_url(settings), nullptr);
  ASSERT_FALSE(outcome.release);
  EXPECT_NE(outcome.release.error().text.find(": Network Error: timed out: no complete answer within 1 s"),
            std::string::npos)
      << outcome.release.error().text;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
  EXPECT_LE(service.requests().size(), 3u);
}

// A list that moved for good answers from its new address, which the
// reading keeps; a redirect for now moves nothing.
TEST(ReleaseListPages, KeepsWhereTheListMovedForGood) {
  const std::string list = json::array({testing::service_release(2000, "v1.4.0", false)}).dump();
  struct Case {
    int status;
    std::optional<std::string> moved_to;  // after the base
  };
  for (const auto& c : std::vector<Case>{{301, "/repositories/7/releases"},
                                         {308, "/repositories/7/releases"},
                                         {302, std::nullopt},
                                         {307, std::nullopt}}) {
    SCOPED_TRACE(c.status);
    LocalService service(
        json{{testing::SERVICE_LIST_PATH,
              {{"status", c.status}, {"headers", json::array({{"Location", "{base}/repositories/7/releases"}})}}},
             {"/repositories/7/releases", {{"headers", testing::service_list_head("")}, {"body", list}}}});
    const ListOutcome outcome =
        read_release_list_pages(service_at(service), release_list_url(service_at(service)), nullptr);
    ASSERT_TRUE(outcome.release) << outcome.release.error().text;
    EXPECT_EQ(outcome.reading.moved_to,
              c.moved_to ? std::optional<std::string>(service.url(*c.moved_to)) : std::nullopt);
  }
}

}  // namespace corvane
