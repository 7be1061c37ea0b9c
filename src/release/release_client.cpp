#include "release/release_client.hpp"

#include <algorithm>
#include <chrono>
#include <span>
#include <utility>

#include "http/http.hpp"
#include "http/link_header.hpp"
#include "http/web_page.hpp"
#include "release/release_list.hpp"

namespace corvane {
namespace {

using ListChoice = std::expected<std::optional<Release>, std::string>;

// What a list read that chose nothing fails with: the list could not be read
// as one, or none of it qualified.
std::string list_failure_text(const ListChoice& chosen) {
  if (!chosen) return "Parse error: " + chosen.error();
  return "No production release found";
}

}  // namespace

std::expected<Release, ClientFailure> fetch_latest_release(const ReleaseService& service) {
  return read_release_list_pages(service, release_list_url(service), nullptr).release;
}

std::string release_list_url(const ReleaseService& service) { return service.base_url + "/releases"; }

namespace {

// One page of the list: the release it settles on, or its failure, or that
// it holds no eligible release and where the next page is, if it names one.
struct PageOutcome {
  std::expected<Release, ClientFailure> release;
  /// Where the page was answered from, after its redirects.
  std::string url;
  std::optional<std::string> moved_to;
  /// The next page as the page's head names it (a reference to resolve),
  /// when the page held no eligible release.
  std::optional<std::string> next;
};

PageOutcome read_page(const ReleaseService& service, const std::string& url,
                      std::chrono::steady_clock::time_point search_started, SelectionObserver* observer) {
  auto response = http_get({.url = url,
                            .accept = "application/json",
                            .user_agent = std::string(USER_AGENT),
                            .deadline = service.list_deadline,
                            .deadline_from = search_started},
                           service.http);
  if (!response) {
    return {.release =
                std::unexpected(ClientFailure("API error: " + response.error().text,
                                              widened<ReleaseObstacle>(as_seen_from_list(
                                                  response.error().obstacle, AwaitedContent::release_list, url))))};
  }
  PageOutcome page{
      .release = std::unexpected(ClientFailure()), .url = response->url(), .moved_to = response->moved_to()};
  // The list's first bytes are kept as they pass, in case they turn out to
  // be a web page: its title then says whose.
  std::string first_bytes;
  const BodyPull pull = [&](std::span<char> buffer) {
    auto got = response->read(buffer);
    if (got && first_bytes.size() < WEB_PAGE_TITLE_SEARCH_LIMIT) {
      first_bytes.append(buffer.data(), std::min(*got, WEB_PAGE_TITLE_SEARCH_LIMIT - first_bytes.size()));
    }
    return got;
  };
  ListChoice chosen = read_release_list(pull, RELEASE_LIST_SIZE_LIMIT, RELEASE_LIST_TOKEN_LIMIT, observer);
  if (chosen) {
    if (auto& found = *chosen; found) {
      page.release = std::move(*found);
      return page;
    }
  }
  ClientFailure failure(list_failure_text(chosen));
  // What opens as markup is a page, whatever its label; an error object
  // labelled text/html is still an error object.
  if (!chosen) {
    if (opens_markup(first_bytes)) {
      failure.obstacle = read_web_page(*response, std::move(first_bytes), AwaitedContent::release_list);
    }
  } else if (auto links = response->joined_header("link")) {
    page.next = link_target(*links, "next");
  }
  page.release = std::unexpected(std::move(failure));
  return page;
}

}  // namespace

ListOutcome read_release_list_pages(const ReleaseService& service, std::string_view list_url,
                                    SelectionObserver* observer) {
  const auto started = std::chrono::steady_clock::now();
  ListOutcome outcome{.release = std::unexpected(ClientFailure())};
  std::string url(list_url);
  // The list's home: where its first page answered, after any move.
  std::string home;
  for (;;) {
    PageOutcome page = read_page(service, url, started, observer);
    ++outcome.reading.pages;
    if (outcome.reading.pages == 1) {
      outcome.reading.moved_to = std::move(page.moved_to);
      home = page.url;
    }
    outcome.release = std::move(page.release);
    if (outcome.release || !page.next) return outcome;
    ListPagesUnread unread{.reason = ListPagesUnread::Reason::page_limit, .pages_read = outcome.reading.pages};
    auto next = resolve_reference(page.url, *page.next);
    if (!next) {
      unread.reason = ListPagesUnread::Reason::unreadable;
    } else if (!same_origin(*next, home)) {
      unread.reason = ListPagesUnread::Reason::elsewhere;
    } else if (outcome.reading.pages < RELEASE_LIST_PAGE_LIMIT) {
      url = std::move(*next);
      continue;
    }
    outcome.release.error().obstacle = unread;
    return outcome;
  }
}

void told_from_list(std::string& host, std::string_view list_url) {
  if (host == host_shown(list_url)) host.clear();
}

std::expected<Release, std::string> latest_release_in(const BodyPull& pull, SelectionObserver* observer) {
  ListChoice chosen = read_release_list(pull, RELEASE_LIST_SIZE_LIMIT, RELEASE_LIST_TOKEN_LIMIT, observer);
  if (chosen) {
    if (auto& found = *chosen; found) return std::move(*found);
  }
  return std::unexpected(list_failure_text(chosen));
}

std::expected<InstallerChoice, std::string> choose_installer_asset(const Release& release) {
  if (!release.installer) return std::unexpected(std::string(NO_INSTALLER_MESSAGE));
  return *release.installer;
}

UpdateCheck settle_update_check(std::expected<Release, ClientFailure> release) {
  if (!release) {
    return {.choice = std::unexpected(std::move(release.error()))};
  }
  auto choice = choose_installer_asset(*release);
  UpdateCheck update{.release = std::move(*release), .choice = {}};
  if (choice) {
    update.choice = std::move(*choice);
  } else {
    update.choice = std::unexpected(ClientFailure(std::move(choice.error())));
  }
  return update;
}

UpdateCheck check_for_update(const ReleaseService& service, std::string_view list_url, SelectionObserver* observer) {
  ListOutcome outcome = read_release_list_pages(service, list_url, observer);
  UpdateCheck update = settle_update_check(std::move(outcome.release));
  update.list = std::move(outcome.reading);
  return update;
}

}  // namespace corvane
