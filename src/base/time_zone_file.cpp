#include "base/time_zone_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace corvane {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::vector<std::string> time_zone_files(const std::optional<std::string>& tz,
                                         const std::optional<std::string>& tzdir) {
  if (!tz) return {"/etc/localtime"};
  if (tz->empty()) return {};
  const std::string name = tz->starts_with(':') ? tz->substr(1) : *tz;
  // A lone ':' is the system's own zone to both C libraries.
  if (name.empty()) return {"/etc/localtime"};
  if (name.starts_with('/')) return {name};
  // glibc looks in TZDIR, else in its own folder; macOS in its own folder,
  // which /usr/share/zoneinfo links to. Looking in each is never wrong: a
  // file there that is not a zone file is no zone anyway.
  std::vector<std::string> folders;
  if (tzdir && !tzdir->empty()) folders.push_back(*tzdir);
  folders.insert(folders.end(), {"/usr/share/zoneinfo", "/var/db/timezone/zoneinfo"});
  std::vector<std::string> files;
  for (const std::string& folder : folders) {
    files.push_back(folder + "/" + name);
    files.push_back(folder + "/posixrules");
  }
  return files;
}

bool time_zone_file_could_stall() {
  const std::vector<std::string> files = time_zone_files(variable("TZ"), variable("TZDIR"));
  return std::ranges::any_of(files, [](const std::string& file) {
    // stat follows links as the C library's open does, and never waits.
    struct stat facts{};
    return ::stat(file.c_str(), &facts) == 0 && !S_ISREG(facts.st_mode);
  });
}

std::tm utc_time(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds moment{std::chrono::seconds(seconds)};
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> clock{moment - day};
  std::tm parts{};
  parts.tm_year = static_cast<int>(date.year()) - 1900;
  parts.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  parts.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  parts.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
  parts.tm_hour = static_cast<int>(clock.hours().count());
  parts.tm_min = static_cast<int>(clock.minutes().count());
  parts.tm_sec = static_cast<int>(clock.seconds().count());
  return parts;
}

void settle_time_zone() {
#if defined(__GLIBC__)
  if (!time_zone_file_could_stall()) return;
  const std::optional<std::string> tz = variable("TZ");
  (void)::setenv("TZ", "UTC0", 1);
  ::tzset();
  if (tz) {
    (void)::setenv("TZ", tz->c_str(), 1);
  } else {
    (void)::unsetenv("TZ");
  }
#endif
}

}  // namespace corvane
