#include "download/obstacle_sentence.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "base/text.hpp"
#include "base/time_zone_file.hpp"
#include "download/progress_text.hpp"

namespace corvane {
namespace {

// Outside text cut to `limit` and made inert; unlike a message, a name in a
// sentence has no business breaking the line either.
std::string inert(std::string_view outside, std::size_t limit) {
  std::string text;
  for (char c : text_for_display(shorten_for_message(utf8_lossy(outside), limit))) {
    if (c == '\n' || c == '\t') {
      text += "\xEF\xBF\xBD";
    } else {
      text += c;
    }
  }
  return text;
}

std::string quoted(std::string_view outside) {
  std::string text = "\"";
  text += inert(outside, OBSTACLE_NAME_LIMIT);
  text += '"';
  return text;
}

std::tm local_time(std::int64_t seconds) {
  // The C library opens whatever TZ names and reads it to its end: a FIFO
  // there would hold the run for ever, where UTC only names the hour
  // another way.
  if (time_zone_file_could_stall()) return utc_time(seconds);
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (!::localtime_r(&time, &parts)) return std::tm{};
  return parts;
}

// Digits only ("%H:%M", "%Y-%m-%d"), so no locale changes them; written
// here, since strftime may look at the time zone again whatever it is asked.
std::string formatted(const std::tm& parts, const char* format) {
  std::string text;
  for (const char* at = format; *at; ++at) {
    if (*at != '%' || !at[1]) {
      text += *at;
      continue;
    }
    std::array<char, 16> digits{};
    const char field = *++at;
    const int value = field == 'Y'   ? parts.tm_year + 1900
                      : field == 'm' ? parts.tm_mon + 1
                      : field == 'd' ? parts.tm_mday
                      : field == 'H' ? parts.tm_hour
                                     : parts.tm_min;
    const int length = std::snprintf(digits.data(), digits.size(), field == 'Y' ? "%04d" : "%02d", value);
    text.append(digits.data(), static_cast<std::size_t>(std::max(length, 0)));
  }
  return text;
}

std::string local_date(std::int64_t seconds) { return formatted(local_time(seconds), "%Y-%m-%d"); }

// The hour alone names a time today; any other day gets its date too.
std::string local_hour(std::int64_t seconds, std::int64_t now) {
  const std::tm at = local_time(seconds);
  const std::tm today = local_time(now);
  std::string text = formatted(at, "%H:%M");
  if (at.tm_year != today.tm_year || at.tm_yday != today.tm_yday) text += " on " + formatted(at, "%Y-%m-%d");
  return text;
}

std::string issuer(const RejectedCertificate& certificate) {
  const std::string& name = certificate.issuer_common_name;
  const std::string& organisation = certificate.issuer_organisation;
  if (name.empty() && organisation.empty()) return "an issuer that gives no name";
  if (name.empty()) return quoted(organisation);
  if (organisation.empty() || organisation == name) return quoted(name);
  return quoted(name) + " of " + quoted(organisation);
}

struct SentenceFor {
  std::int64_t now;

  std::string operator()(std::monostate /*nothing*/) const { return {}; }

  std::string operator()(const RequestsUsedUp& limit) const {
    return "the release service limits how many requests one network may make, and this network has used its "
           "share (an office or VPN address counts everyone behind it); try again after " +
           local_hour(limit.retry_at, now) + ".";
  }

  std::string operator()(const WebPageInstead& page) const {
    const std::string what = page.awaited == AwaitedContent::disk_image ? "the disk image" : "the release list";
    const std::string title = page.title ? " (" + quoted(*page.title) + ")" : "";
    return "the service answered with a web page" + title + " instead of " + what +
           ", as a network's sign-in page does; sign in to the network in a browser, then start the installer "
           "again.";
  }

  std::string operator()(const RejectedCertificate& certificate) const {
    const std::string clock = "and this computer's date is " + local_date(now) +
                              "; a wrong clock, or a network that inspects secure connections, is the usual cause.";
    switch (certificate.problem) {
      case CertificateProblem::not_yet_valid:
        return "the service's certificate, issued by " + issuer(certificate) + ", is valid only from " +
               local_date(certificate.not_before) + ", " + clock;
      case CertificateProblem::expired:
        return "the service's certificate, issued by " + issuer(certificate) + ", expired on " +
               local_date(certificate.not_after) + ", " + clock;
      case CertificateProblem::untrusted:
        break;
    }
    return "the service's certificate was issued by " + issuer(certificate) +
           ", which the installer does not trust; a network that inspects secure connections, or a wrong clock, is "
           "the usual cause: try another network, or set this computer's date and time right.";
  }

  std::string operator()(const NoRoomForImage& room) const {
    return "the image needs " + format_size(room.needed) + " and " + format_size(room.free) + " are free in " +
           inert(room.folder, OBSTACLE_PATH_LIMIT) + "; make room there, then start the installer again.";
  }
};

}  // namespace

std::string obstacle_sentence(const Obstacle& obstacle, std::int64_t now) {
  return std::visit(SentenceFor{now}, obstacle);
}

std::string with_obstacle_sentence(std::string message, const Obstacle& obstacle) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  std::string sentence = obstacle_sentence(obstacle, now.count());
  if (sentence.empty()) return message;
  if (message.empty() || message.ends_with(": ")) return message + sentence;
  if (sentence.front() >= 'a' && sentence.front() <= 'z')
    sentence.front() = static_cast<char>(sentence.front() - 'a' + 'A');
  return message + (message.ends_with('.') ? " " : ". ") + sentence;
}

}  // namespace corvane
