// The Link field names the next page of the release list, which the
// installer then asks for; these checks fail on any value that makes the
// reader take a target the field does not hold, or read past its bound.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/link_header.hpp"

namespace {

void require(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const auto next = corvane::link_target(value, "next");
  // Relation types are compared without regard to case.
  require(corvane::link_target(value, "NeXt") == next);
  if (!next) return 0;
  // The target is one written whole between angle brackets within the bound.
  require(next->find('>') == std::string::npos);
  const std::string_view read = value.substr(0, corvane::LINK_FIELD_READ_LIMIT);
  require(read.find("<" + *next + ">") != std::string_view::npos);
  // A link after the one found, within the bound, changes nothing.
  const std::string_view more = ", </elsewhere>; rel=next";
  if (value.size() + more.size() <= corvane::LINK_FIELD_READ_LIMIT) {
    require(corvane::link_target(std::string(value) + std::string(more), "next") == next);
  }
  return 0;
}
