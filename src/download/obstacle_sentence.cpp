#include "download/obstacle_sentence.hpp"

#include <array>
#include <chrono>
#include <ctime>

#include "base/text.hpp"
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
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (!::localtime_r(&time, &parts)) return std::tm{};
  return parts;
}

// Digits only ("%H:%M", "%Y-%m-%d"), so no locale changes them.
std::string formatted(const std::tm& parts, const char* format) {
  std::array<char, 32> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), format, &parts);
  return std::string(text.data(), length);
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

// A certificate's subject or issuer by its names; empty when it gives none.
std::string named(const std::string& name, const std::string& organisation) {
  if (name.empty() && organisation.empty()) return {};
  if (name.empty()) return quoted(organisation);
  if (organisation.empty() || organisation == name) return quoted(name);
  return quoted(name) + " of " + quoted(organisation);
}

std::string issuer(const RejectedCertificate& certificate) {
  const std::string name = named(certificate.issuer_common_name, certificate.issuer_organisation);
  return name.empty() ? "an issuer that gives no name" : name;
}

// Which certificate a problem is with: the service's own, or one above it,
// named by itself, whose dates are the ones shown.
std::string refused_certificate(const RejectedCertificate& certificate) {
  if (certificate.depth == 0) return "the service's certificate, issued by " + issuer(certificate);
  const std::string name = named(certificate.subject_common_name, certificate.subject_organisation);
  return "the certificate " + (name.empty() ? std::string() : name + " ") +
         "that vouches for the service's, issued by " + issuer(certificate);
}

// "a", "a" and "b", "a", "b" and "c", or the first ones and how many more.
std::string name_list(const CertificateForAnotherHost& certificate) {
  std::string text;
  const std::size_t shown = certificate.names.size();
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += i + 1 == shown && certificate.name_count == shown ? " and " : ", ";
    text += quoted(certificate.names[i]);
  }
  if (const std::size_t more = certificate.name_count - shown; more > 0) {
    text += " and " + std::to_string(more) + (more == 1 ? " more name" : " more names");
  }
  return text;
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
        return refused_certificate(certificate) + ", is valid only from " + local_date(certificate.not_before) + ", " +
               clock;
      case CertificateProblem::expired:
        return refused_certificate(certificate) + ", expired on " + local_date(certificate.not_after) + ", " + clock;
      case CertificateProblem::untrusted:
        break;
    }
    return "the service's certificate was issued by " + issuer(certificate) +
           ", which the installer does not trust; a network that inspects secure connections, or a wrong clock, is "
           "the usual cause: try another network, or set this computer's date and time right.";
  }

  // A certificate that chains to a built-in root, for a server that is
  // not the one asked for: what a network that answers in the service's
  // place, as one with a sign-in page does, presents.
  std::string operator()(const CertificateForAnotherHost& certificate) const {
    const std::string host = inert(certificate.host, OBSTACLE_NAME_LIMIT);
    const std::string names = certificate.name_count == 0 ? "names no host, so it is not for "
                                                          : "is for " + name_list(certificate) + ", not for ";
    return "the service's certificate " + names + host +
           "; a network that sends connections to a server of its own, as one with a sign-in page does, is the "
           "usual cause: sign in to the network in a browser, or try another network.";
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
