#include "release/release_list.hpp"

#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "release/release_assembly.hpp"
#include "release/release_list_events.hpp"
#include "release/release_selection.hpp"

namespace corvane {
namespace {

using nlohmann::json;

constexpr std::string_view READ_FAILURE_PREFIX = "Failed to read JSON: ";

std::string describe_limit(std::size_t limit) {
  constexpr std::size_t MIB = std::size_t{1024} * 1024;
  if (limit != 0 && limit % MIB == 0) return std::to_string(limit / MIB) + " MiB";
  return std::to_string(limit) + " bytes";
}

std::string describe(TextPosition position) {
  return " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

}  // namespace

std::expected<std::optional<Release>, std::string> read_release_list(const BodyPull& pull, std::size_t limit,
                                                                     std::size_t token_limit) {
  JsonBodyStream stream(pull, limit, token_limit);
  ReleaseSelection selection;
  ReleaseAssembly assembly(selection);
  ReleaseListEvents events(stream, assembly);
  bool parsed = false;
  std::string thrown;
  try {
    parsed = json::sax_parse(JsonBodyIterator(stream), JsonBodyIterator(), &events, json::input_format_t::json, true);
  } catch (const std::exception& error) {
    thrown = error.what();
  }
  // The stream's own end explains whatever the parser made of it.
  if (stream.too_large()) return std::unexpected("the release list is larger than " + describe_limit(limit));
  if (stream.value_too_long()) {
    return std::unexpected("the release list holds a value longer than " + describe_limit(token_limit));
  }
  if (stream.too_long_without_value()) {
    return std::unexpected("the release list holds more than " + describe_limit(token_limit) +
                           " without a string or number");
  }
  if (const auto& failure = stream.read_failure()) {
    // A stalled body is described by the timeout alone; other read faults
    // are reported as the reader's.
    if (failure->kind == HttpFailureKind::timed_out) return std::unexpected(failure->text);
    return std::unexpected(std::string(READ_FAILURE_PREFIX) + failure->text);
  }
  if (!thrown.empty()) return std::unexpected(std::string(READ_FAILURE_PREFIX) + thrown);
  if (parsed) {
    // nlohmann takes a NUL byte for the end of its input, but here it is a
    // byte like any other after the list, so not white space.
    if (stream.consumed() != 0 && stream.last() == '\0') {
      return std::unexpected(std::string(READ_FAILURE_PREFIX) + "trailing characters" +
                             describe(stream.position_at(stream.consumed())));
    }
    return std::move(selection.chosen());
  }
  return std::unexpected(std::string(READ_FAILURE_PREFIX) + events.failure() + describe(events.failure_position()));
}

}  // namespace corvane
