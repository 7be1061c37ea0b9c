#include "messages/obstacle_sentence.hpp"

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

// The double quotation marks a reader could take for the end of ours (or
// for the start of words of our own), as UTF-8.
constexpr std::array<std::string_view, 13> QUOTATION_MARKS = {
    "\"",           "\xC2\xAB",     "\xC2\xBB",     "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x9E", "\xE2\x80\x9F",
    "\xE2\x80\xB9", "\xE2\x80\xBA", "\xE3\x80\x9D", "\xE3\x80\x9E", "\xE3\x80\x9F", "\xEF\xBC\x82"};

// Outside text in our quotation marks, which it cannot close: every mark
// of its own becomes an apostrophe, so a title such as `Wi-Fi") instead.
// Call ...` stays one quoted title rather than words of ours.
std::string quoted(std::string_view outside) {
  const std::string value = inert(outside, OBSTACLE_NAME_LIMIT);
  std::string text = "\"";
  for (std::size_t at = 0; at < value.size();) {
    const auto mark = std::ranges::find_if(
        QUOTATION_MARKS, [&](std::string_view m) { return std::string_view(value).substr(at).starts_with(m); });
    if (mark != QUOTATION_MARKS.end()) {
      text += '\'';
      at += mark->size();
    } else {
      text += value[at++];
    }
  }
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

std::int64_t next_minute(std::int64_t seconds) {
  const std::int64_t into_minute = ((seconds % 60) + 60) % 60;
  return into_minute == 0 ? seconds : seconds - into_minute + 60;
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
    // A whole minute, never before the time the service gave; a time that
    // has passed is no time to wait for.
    const std::string when = limit.retry_at <= now ? "now" : "after " + local_hour(next_minute(limit.retry_at), now);
    const std::string who = limit.host.empty() ? "the release service" : "the host " + quoted(limit.host);
    if (limit.limit == RequestLimit::burst)
      return who + " asks for a pause before the next request; try again " + when + ".";
    return who +
           " limits how many requests one network may make, and this network has used its share (an office or VPN "
           "address counts everyone behind it); try again " +
           when + ".";
  }

  std::string operator()(const RefusedRequest& refused) const {
    const bool list = refused.awaited == AwaitedContent::release_list;
    if (refused.status == 404 && list) {
      return "the release service has no release list at this address (it may have moved, been renamed or made "
             "private); a newer installer from the product's site may be needed.";
    }
    if (refused_as_failing(refused)) {
      const std::string who = refused.host.empty() ? "the release service" : "the host " + quoted(refused.host);
      return who + " is failing for now; try again in a few minutes.";
    }
    // A storage host's signed link is good for minutes: one the run was
    // handed a while ago, or that a slow start outlived, is refused.
    if (refused_as_expired_link(refused) && !refused.host.empty()) {
      return "the download link the release service handed out was refused (such links last only minutes); start "
             "the installer again.";
    }
    return {};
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
    const std::string folder = inert(room.folder, OBSTACLE_PATH_LIMIT);
    if (room.capacity != 0) {
      // Exact digits: a size this wrong would read as millions of MB.
      const bool listed = room.size_listed;
      return std::string(listed ? "the release list gives the image a size of "
                                : "the service announced an image of ") +
             std::to_string(room.needed) + " bytes, more than the whole disk that holds " + folder + " (" +
             format_size(room.capacity) + "); " + (listed ? "the list" : "its answer") +
             " is at fault unless the image truly is that large: try again later, or set TMPDIR to a folder on a "
             "larger disk.";
    }
    const std::string kept =
        " (the installer leaves the last " + format_size(room.kept_free) + " of a disk to other programs)";
    const std::string advice = "; make room there, then start the installer again.";
    if (room.written == 0) {
      const std::string needs = room.needed != 0 ? "the image needs " + format_size(room.needed) + " and "
                                                 : "the image's size is not known and only ";
      return needs + format_size(room.free) + " are free in " + folder + kept + advice;
    }
    const std::string of = room.needed != 0 ? " of " + format_size(room.needed) : "";
    return "the image did not fit: the download stopped after " + format_size(room.written) + of + " with " +
           format_size(room.free) + " free in " + folder + kept + ", and the part downloaded " +
           (room.part_left ? "could not be removed from there" : "was removed") + advice;
  }

  std::string operator()(ImageStillUploading /*uploading*/) const {
    return "the release's disk image is still being uploaded to the release service; try again in a few minutes.";
  }

  std::string operator()(const ListPagesUnread& unread) const {
    const std::string read = "the installer read " + std::to_string(unread.pages_read) +
                             (unread.pages_read == 1 ? " page" : " pages") + " of the release list and stopped there";
    if (unread.reason == ListPagesUnread::Reason::page_limit) {
      return read + ", the most it reads; the release service lists more pages after them.";
    }
    if (unread.reason == ListPagesUnread::Reason::unreadable) {
      return read + ": the release service names its next page by an address the installer cannot read.";
    }
    return read +
           ": the release service names its next page at another address, which the installer does not "
           "follow.";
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
