#include "base/time_zone_file.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

using namespace corvane;

namespace {

TEST(TimeZoneFiles, AreTheFilesEitherCLibraryWouldOpen) {
  const auto in_folders = [](const std::vector<std::string>& folders, const std::string& name) {
    std::vector<std::string> files;
    for (const auto& folder : folders) files.insert(files.end(), {folder + "/" + name, folder + "/posixrules"});
    return files;
  };
  const std::vector<std::string> system_folders = {"/usr/share/zoneinfo", "/var/db/timezone/zoneinfo"};
  struct Case {
    std::optional<std::string> tz;
    std::optional<std::string> tzdir;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, {"/etc/localtime"}},
      {std::nullopt, "/elsewhere", {"/etc/localtime"}},
      {"", std::nullopt, {}},
      {":", std::nullopt, {"/etc/localtime"}},
      {"/tmp/zone", "/elsewhere", {"/tmp/zone"}},
      {":/tmp/zone", std::nullopt, {"/tmp/zone"}},
      {"Europe/Paris", std::nullopt, in_folders(system_folders, "Europe/Paris")},
      {":Europe/Paris", "", in_folders(system_folders, "Europe/Paris")},
      {"IST-5:30", "/elsewhere", in_folders({"/elsewhere", system_folders[0], system_folders[1]}, "IST-5:30")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(time_zone_files(c.tz, c.tzdir), c.files)
        << c.tz.value_or("(unset)") << ", " << c.tzdir.value_or("(unset)");
  }
}

TEST(UtcTime, GivesTheCalendarFieldsOfTheMoment) {
  struct Case {
    std::int64_t seconds;
    int year, month, day, year_day, hour, minute, second;
  };
  const std::vector<Case> cases = {
      {0, 1970, 1, 1, 0, 0, 0, 0},
      {-1, 1969, 12, 31, 364, 23, 59, 59},
      {951825600, 2000, 2, 29, 59, 12, 0, 0},
      {253402300799, 9999, 12, 31, 364, 23, 59, 59},
  };
  for (const auto& c : cases) {
    const std::tm parts = utc_time(c.seconds);
    EXPECT_EQ(parts.tm_year + 1900, c.year) << c.seconds;
    EXPECT_EQ(parts.tm_mon + 1, c.month) << c.seconds;
    EXPECT_EQ(parts.tm_mday, c.day) << c.seconds;
    EXPECT_EQ(parts.tm_yday, c.year_day) << c.seconds;
    EXPECT_EQ(parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec, c.hour * 3600 + c.minute * 60 + c.second)
        << c.seconds;
  }
}

}  // namespace
