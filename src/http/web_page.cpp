#include "http/web_page.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "base/text.hpp"

namespace corvane {
namespace {

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Where `needle` (lower case) first occurs in `text` from `from`, in any case.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from = 0) {
  const auto found = std::ranges::search(text.substr(std::min(from, text.size())), needle,
                                         [](char a, char b) { return ascii_lower(a) == b; });
  return found.empty() ? std::string_view::npos : static_cast<std::size_t>(found.begin() - text.begin());
}

// Whether the tag at `at` opens the element `name` (lower case): "<title>"
// or "<title lang=...>", never "<titlebar>".
bool opens_element(std::string_view page, std::size_t at, std::string_view name) {
  const std::size_t after_name = at + 1 + name.size();
  if (after_name >= page.size() || find_ignoring_case(page.substr(at + 1, name.size()), name) != 0) return false;
  const char next = page[after_name];
  return next == '>' || next == '/' || is_html_space(next);
}

// Elements whose content is text up to their end tag, never markup.
constexpr std::array<std::string_view, 3> RAW_TEXT_ELEMENTS = {"script", "style", "textarea"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> ENTITIES = {
    {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}}};

std::string readable_text(std::string_view raw) {
  std::string text;
  bool space_pending = false;
  for (std::size_t i = 0; i < raw.size();) {
    if (is_html_space(raw[i])) {
      space_pending = !text.empty();
      ++i;
      continue;
    }
    if (space_pending) text += ' ';
    space_pending = false;
    const auto entity =
        std::ranges::find_if(ENTITIES, [&](const auto& e) { return raw.substr(i).starts_with(e.first); });
    if (entity != ENTITIES.end()) {
      text += entity->second;
      i += entity->first.size();
    } else {
      text += raw[i++];
    }
  }
  return text;
}

}  // namespace

bool names_web_page(const std::optional<std::string>& content_type) {
  if (!content_type) return false;
  std::string_view type = *content_type;
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  return type.size() == 9 && find_ignoring_case(type, "text/html") == 0;
}

bool opens_markup(std::string_view first_bytes) {
  const auto begins = std::ranges::find_if_not(first_bytes, is_html_space);
  return begins != first_bytes.end() && *begins == '<';
}

std::optional<std::string> page_title(std::string_view page) {
  // Only what a browser would call the title counts: markup in the head,
  // outside comments, scripts and style sheets, whose text a page may fill
  // with anything (a title inside a comment is no title).
  for (std::size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
    if (page.substr(at).starts_with("<!--")) {
      const std::size_t closed = page.find("-->", at + 4);
      if (closed == std::string_view::npos) return std::nullopt;
      at = closed + 2;
      continue;
    }
    if (const auto hidden = std::ranges::find_if(RAW_TEXT_ELEMENTS,
                                                 [&](std::string_view name) { return opens_element(page, at, name); });
        hidden != RAW_TEXT_ELEMENTS.end()) {
      const std::size_t closed = find_ignoring_case(page, std::string("</") + std::string(*hidden), at + 1);
      if (closed == std::string_view::npos) return std::nullopt;
      at = closed + 1;
      continue;
    }
    if (opens_element(page, at, "body")) return std::nullopt;
    if (!opens_element(page, at, "title")) continue;
    const std::size_t opened = page.find('>', at);
    if (opened == std::string_view::npos) return std::nullopt;
    const std::size_t closed = find_ignoring_case(page, "</title", opened + 1);
    if (closed == std::string_view::npos) return std::nullopt;
    std::string title = readable_text(page.substr(opened + 1, closed - opened - 1));
    if (title.empty()) return std::nullopt;
    return title;
  }
  return std::nullopt;
}

WebPageInstead read_web_page(HttpResponse& response, std::string start, AwaitedContent awaited) {
  std::string page = std::move(start);
  if (page.size() > WEB_PAGE_TITLE_SEARCH_LIMIT) page.resize(WEB_PAGE_TITLE_SEARCH_LIMIT);
  std::array<char, 4096> buffer{};
  while (page.size() < WEB_PAGE_TITLE_SEARCH_LIMIT && !page_title(page)) {
    const std::size_t wanted = std::min(buffer.size(), WEB_PAGE_TITLE_SEARCH_LIMIT - page.size());
    auto got = response.read(std::span<char>(buffer.data(), wanted));
    // A page that breaks off still tells what it is; what arrived names it.
    if (!got || *got == 0) break;
    page.append(buffer.data(), *got);
  }
  return WebPageInstead{.awaited = awaited, .title = page_title(page)};
}

}  // namespace corvane
