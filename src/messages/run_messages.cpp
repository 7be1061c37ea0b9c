#include "messages/run_messages.hpp"

#include "base/text.hpp"

namespace corvane {

std::string download_failure_message(std::string_view reason) {
  return text_for_display(std::string(DOWNLOAD_FAILURE_PREFIX) + std::string(reason));
}

}  // namespace corvane
