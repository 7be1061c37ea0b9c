#include "messages/run_messages.hpp"

#include "base/text.hpp"

namespace corvane {

std::string download_failure_message(std::string_view reason) {
  return text_for_display(std::string(DOWNLOAD_FAILURE_PREFIX) + std::string(reason));
}

std::string update_check_failure_text(const UpdateCheck& update) {
  const std::string& text = update.choice.error().text;
  if (update.list_failed()) return std::string(UPDATE_CHECK_FAILURE_PREFIX) + text;
  return text;
}

}  // namespace corvane
