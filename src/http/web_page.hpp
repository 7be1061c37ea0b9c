#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http/http.hpp"
#include "http/obstacle.hpp"

namespace corvane {

/// The most of a page's beginning read to find its title: a sign-in page
/// names itself in its head, long before this.
inline constexpr std::size_t WEB_PAGE_TITLE_SEARCH_LIMIT = std::size_t{16} * 1024;

/// Whether a Content-Type value names an HTML page: text/html in any case,
/// with or without parameters.
bool names_web_page(const std::optional<std::string>& content_type);

/// Whether a body that begins with these bytes opens markup: "<" after
/// white space, where data would begin with anything else.
bool opens_markup(std::string_view first_bytes);

/// The text of the page's title: the first <title> element in its head
/// (before <body>, outside comments, <script>, <style> and <textarea>), its
/// white space runs made one space and trimmed, &amp; &lt; &gt; &quot; and
/// &#39; read; nothing when there is no complete one or it is empty.
std::optional<std::string> page_title(std::string_view page);

/// The page that came instead of `awaited`, whose first bytes are `start`,
/// reading on from `response` until its title is found, the body ends, a
/// read fails or WEB_PAGE_TITLE_SEARCH_LIMIT bytes are in hand.
WebPageInstead read_web_page(HttpResponse& response, std::string start, AwaitedContent awaited);

}  // namespace corvane
