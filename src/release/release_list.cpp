#include "release/release_list.hpp"

#include <exception>
#include <expected>
#include <nlohmann/json.hpp>
#include <utility>

#include "release/release_assembly.hpp"
#include "release/release_list_events.hpp"
#include "release/release_list_stop.hpp"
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

// The result of reading, from why it stopped.
std::expected<std::optional<Release>, std::string> outcome(const ListStop& stop, std::optional<Release>& chosen,
                                                           std::size_t limit, std::size_t token_limit) {
  const std::string malformed = std::string(READ_FAILURE_PREFIX) + stop.detail();
  switch (stop.reason()) {
    case ListStopReason::list_ended:
      return std::move(chosen);
    case ListStopReason::too_large:
      return std::unexpected("the release list is larger than " + describe_limit(limit));
    case ListStopReason::value_too_long:
      return std::unexpected("the release list holds a value longer than " + describe_limit(token_limit));
    case ListStopReason::too_long_without_value:
      return std::unexpected("the release list holds more than " + describe_limit(token_limit) +
                             " without a string or number");
    case ListStopReason::read_timed_out:
      // A stalled body is described by the timeout alone; other read faults
      // are reported as the reader's.
      return std::unexpected(stop.detail());
    case ListStopReason::read_failed:
    case ListStopReason::reader_threw:
      return std::unexpected(malformed);
    case ListStopReason::not_a_list:
      return std::unexpected(std::string(READ_FAILURE_PREFIX) + "invalid type: " + stop.detail() +
                             ", expected a sequence" + describe(stop.where()));
    case ListStopReason::too_deep:
      return std::unexpected(std::string(READ_FAILURE_PREFIX) + "recursion limit exceeded" + describe(stop.where()));
    case ListStopReason::reading:
    case ListStopReason::malformed:
      break;
  }
  return std::unexpected(malformed + describe(stop.where()));
}

}  // namespace

std::expected<std::optional<Release>, std::string> read_release_list(const BodyPull& pull, std::size_t limit,
                                                                     std::size_t token_limit,
                                                                     SelectionObserver* observer) {
  ListStop stop;
  JsonBodyStream stream(pull, limit, token_limit, stop);
  ReleaseSelection selection(observer);
  ReleaseAssembly assembly(selection);
  ReleaseListEvents events(stream, assembly, stop);
  try {
    if (json::sax_parse(JsonBodyIterator(stream), JsonBodyIterator(), &events, json::input_format_t::json, true)) {
      // nlohmann takes a NUL byte for the end of its input, but here it is
      // a byte like any other after the list, so not white space.
      if (stream.consumed() != 0 && stream.last() == '\0') {
        stop.stop(ListStopReason::malformed, "trailing characters", stream.position_at(stream.consumed()));
      }
      stop.stop(ListStopReason::list_ended);
    }
  } catch (const std::exception& error) {
    stop.stop(ListStopReason::reader_threw, error.what());
  }
  return outcome(stop, selection.chosen(), limit, token_limit);
}

}  // namespace corvane
