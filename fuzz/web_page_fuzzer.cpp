// A page's title is outside text that ends up inside our own sentence: it
// must be found the same way however much of the page has arrived, come out
// as one tidy line, and never close the quotation marks it is shown in.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/web_page.hpp"
#include "messages/obstacle_sentence.hpp"

namespace {

void require(bool holds) {
  if (!holds) __builtin_trap();
}

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

constexpr std::string_view QUOTATION_MARKS[] = {"\xC2\xAB",     "\xC2\xBB",     "\xE2\x80\x9C", "\xE2\x80\x9D",
                                                "\xE2\x80\x9E", "\xE2\x80\x9F", "\xE2\x80\xB9", "\xE2\x80\xBA",
                                                "\xE3\x80\x9D", "\xE3\x80\x9E", "\xE3\x80\x9F", "\xEF\xBC\x82"};

}  // namespace

// The first byte says where the page is cut for the check that a title
// found early stays the title; the rest is the page.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view page(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto title = corvane::page_title(page);
  if (title) {
    require(!title->empty() && title->size() <= page.size());
    require(!is_html_space(title->front()) && !is_html_space(title->back()));
    require(std::ranges::none_of(*title, [](char c) { return c != ' ' && is_html_space(c); }));
    require(title->find("  ") == std::string::npos);
  }

  // Reading on never changes a title already complete: the page is taken
  // in whatever pieces the network hands over.
  const std::string_view part = page.substr(0, page.size() * data[0] / 255);
  if (const auto early = corvane::page_title(part)) require(title == early);

  // Shown in a sentence, the title stays inside the one pair of our marks.
  const std::string sentence = corvane::obstacle_sentence(corvane::WebPageInstead{.title = title}, 0);
  require(std::ranges::count(sentence, '"') == (title ? 2 : 0));
  for (const auto mark : QUOTATION_MARKS) require(sentence.find(mark) == std::string::npos);
  require(sentence.find('\n') == std::string::npos);
  return 0;
}
