#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// The files the C library may read while it works out local time, for
/// these values of TZ and TZDIR (nothing when unset): the file TZ names (a
/// leading ':' dropped), looked up in each zone folder when the name is
/// relative, with the folders' rules file that a zone spelled out without
/// its rules draws on; /etc/localtime when TZ is unset; none when TZ is
/// empty, which means UTC.
std::vector<std::string> time_zone_files(const std::optional<std::string>& tz, const std::optional<std::string>& tzdir);

/// Whether working out local time could wait without end: one of
/// time_zone_files() for this environment exists and is not a regular file
/// (a FIFO, a device, a folder), and the C library would open and read it
/// all the same. Callers take UTC then.
bool time_zone_file_could_stall();

/// The calendar fields of a moment in UTC (year, month, day, day of the
/// year, hour, minute, second), worked out without the C library, which
/// reads TZ at its first conversion of any kind on some systems.
std::tm utc_time(std::int64_t seconds);

/// Where the C library settles its zone once per process, at the first
/// conversion of any kind (glibc: OpenSSL's gmtime_r while it checks a
/// certificate is enough), settles it as UTC when time_zone_file_could_stall(),
/// hiding TZ for that one moment: the tools we start get it unchanged.
/// Elsewhere nothing is done: the zone is read by local conversions alone,
/// and those ask time_zone_file_could_stall() first. Call it while the
/// program is a single thread.
void settle_time_zone();

}  // namespace corvane
