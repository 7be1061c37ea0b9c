#include "release/release_list.hpp"

#include <exception>
#include <expected>
#include <nlohmann/json.hpp>
#include <utility>

#include "release/list/release_list_events.hpp"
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

// Why reading the list stopped and where: decided once, after the parser
// returns, from what each part reports of itself.
struct ListStop {
  enum class Reason {
    list_ended,
    cut_off,
    refused,
    /// A NUL byte after the list: nlohmann takes it for the end of its
    /// input, but here it is a byte like any other, so not white space.
    trailing_nul,
    /// The JSON reader threw; the detail is what it said.
    reader_threw,
  };
  Reason reason = Reason::list_ended;
  std::string detail;
};

// The first cause is the one that explains the rest: a body cut off by a
// bound or a read failure looks to the parser like a document that ended
// early, and the parser stops at once when the reader refuses.
ListStop list_stop(const JsonBodyStream& stream, const ReleaseListEvents& events, bool parsed,
                   std::optional<std::string> thrown) {
  if (stream.cut_off()) return {ListStop::Reason::cut_off, {}};
  if (events.refusal()) return {ListStop::Reason::refused, {}};
  if (thrown) return {ListStop::Reason::reader_threw, std::move(*thrown)};
  // nlohmann says why whenever it stops early, so this is not expected.
  if (!parsed) return {ListStop::Reason::reader_threw, {}};
  if (stream.consumed() != 0 && stream.last() == '\0') return {ListStop::Reason::trailing_nul, {}};
  return {ListStop::Reason::list_ended, {}};
}

std::string refusal_text(const ListRefusal& refusal) {
  switch (refusal.reason) {
    case ListRefusal::Reason::not_a_list:
      return std::string(READ_FAILURE_PREFIX) + "invalid type: " + refusal.detail + ", expected a sequence" +
             describe(refusal.where);
    case ListRefusal::Reason::too_deep:
      return std::string(READ_FAILURE_PREFIX) + "recursion limit exceeded" + describe(refusal.where);
    case ListRefusal::Reason::malformed:
      break;
  }
  return std::string(READ_FAILURE_PREFIX) + refusal.detail + describe(refusal.where);
}

std::string cut_off_text(const BodyCutOff& cut_off, std::size_t limit, std::size_t token_limit) {
  switch (cut_off.reason) {
    case BodyCutOff::Reason::too_large:
      return "the release list is larger than " + describe_limit(limit);
    case BodyCutOff::Reason::value_too_long:
      return "the release list holds a value longer than " + describe_limit(token_limit);
    case BodyCutOff::Reason::too_long_without_value:
      return "the release list holds more than " + describe_limit(token_limit) + " without a string or number";
    case BodyCutOff::Reason::read_timed_out:
      // A stalled body is described by the timeout alone; other read faults
      // are reported as the reader's.
      return cut_off.detail;
    case BodyCutOff::Reason::read_failed:
      break;
  }
  return std::string(READ_FAILURE_PREFIX) + cut_off.detail;
}

// The result of reading, from why it stopped.
std::expected<std::optional<Release>, std::string> outcome(const ListStop& stop, const JsonBodyStream& stream,
                                                           const ReleaseListEvents& events, std::size_t limit,
                                                           std::size_t token_limit) {
  switch (stop.reason) {
    case ListStop::Reason::list_ended:
      if (const auto& chosen = events.chosen()) return release_as_held(*chosen);
      return std::optional<Release>();
    case ListStop::Reason::cut_off:
      // The stop says the cause is there; a stop without one falls to the
      // parser's own words below.
      if (const auto& cut = stream.cut_off()) return std::unexpected(cut_off_text(*cut, limit, token_limit));
      break;
    case ListStop::Reason::refused:
      if (const auto& refusal = events.refusal()) return std::unexpected(refusal_text(*refusal));
      break;
    case ListStop::Reason::trailing_nul:
      return std::unexpected(std::string(READ_FAILURE_PREFIX) + "trailing characters" +
                             describe(stream.position_at(stream.consumed())));
    case ListStop::Reason::reader_threw:
      break;
  }
  return std::unexpected(std::string(READ_FAILURE_PREFIX) + stop.detail);
}

}  // namespace

std::expected<std::optional<Release>, std::string> read_release_list(const BodyPull& pull, std::size_t limit,
                                                                     std::size_t token_limit,
                                                                     SelectionObserver* observer) {
  JsonBodyStream stream(pull, limit, token_limit);
  ReleaseListEvents events(stream, observer);
  bool parsed = false;
  std::optional<std::string> thrown;
  try {
    parsed = json::sax_parse(JsonBodyIterator(stream), JsonBodyIterator(), &events, json::input_format_t::json, true);
  } catch (const std::exception& error) {
    thrown = error.what();
  }
  return outcome(list_stop(stream, events, parsed, std::move(thrown)), stream, events, limit, token_limit);
}

}  // namespace corvane
