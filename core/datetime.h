#pragma once
// DateTime: a calendar date with an optional time of day, kept as a running day number
// (1 January 2000 is 2,451,544, the Julian Day Number minus one) together with its calendar
// fields. Dates from 15 October 1582 on are Gregorian, earlier ones Julian; negative years
// count before the year 1 (there is no year 0).
//
// Texts are narrow (8-bit) std::string; formatWide gives the UTF-16 form.
#include <cstdint>
#include <string>

namespace rp {

// The system's date-time record (field order of the Win32 SYSTEMTIME).
struct SystemTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t dayOfWeek = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

// The six-value time stamp of the archive and the configuration: year, month (0 = no date),
// day, hour (-1 = no time), minute, second.
struct TimeStamp {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = -1;
  int32_t minute = -1;
  int32_t second = -1;
};

// Time-zone rules of one year (field meaning of the Win32 TIME_ZONE_INFORMATION):
// UTC = local time + bias (+ standardBias or daylightBias). A transition date with year 0 is in
// the week-of-month form: month, dayOfWeek (0 Sunday), day = week 1 .. 5 (5 = the last one);
// otherwise it is an absolute date. Month 0 means no such transition.
struct TimeZoneRules {
  int32_t bias = 0;
  int32_t standardBias = 0;
  int32_t daylightBias = 0;
  SystemTime standardDate;
  SystemTime daylightDate;
};

class DateTime {
 public:
  // Fields in storage order; the first five are the date part, the last three the time part.
  int32_t dayNumber = 0;
  int32_t month = 0;    // 1 .. 12; 0 = no date
  int32_t day = 0;      // day of the month
  int32_t year = 0;     // full year; negative before the year 1
  int32_t weekday = 0;  // 1 Sunday .. 7 Saturday
  int32_t hour = -1;    // 0 .. 23; -1 = no time
  int32_t minute = -1;
  int32_t second = -1;

  DateTime() = default;

  void clear();
  void setNowLocal();
  void setNowUtc();
  // Applies the two-digit-year rule, then computes day number and weekday (when month > 0).
  // The time part is left as it is.
  void setDate(int32_t year, int32_t month, int32_t day);
  void setTime(int32_t hour, int32_t minute, int32_t second);
  void fromTimeStamp(const TimeStamp& stamp);
  void fromSystemTime(const SystemTime& time);
  // File time: 100-nanosecond intervals since 1 January 1601 UTC.
  void fromFileTime(uint64_t fileTime);

  // Reads a date, a time and a zone offset; true when a valid time was read.
  bool parse(const std::string& text);

  bool isDateValid() const;
  bool hasTime() const;

  int64_t totalSeconds() const;
  int64_t secondsSinceUtc() const;
  void addMinutes(int64_t minutes);
  // Minutes to add to UTC to get local time at this value's date and time.
  int32_t localOffsetMinutes() const;

  std::string format(const std::string& pattern = std::string()) const;
  std::u16string formatWide(const std::string& pattern = std::string()) const;

  // Calendar helpers (years as stored: no year 0).
  static int32_t dayNumberOf(int32_t year, int32_t month, int32_t day);
  static void calendarOf(int32_t dayNumber, int32_t& year, int32_t& month, int32_t& day);
  static int32_t weekdayOf(int32_t dayNumber);
  static bool isLeapYear(int32_t year);
  static int32_t monthLength(int32_t year, int32_t month);
  // The two-digit-year rule relative to the given current year: years 0 .. 100 become the
  // nearest of the three candidates around currentYear (a tie goes to the later one).
  static int32_t expandTwoDigitYear(int32_t year, int32_t currentYear);
  static const char* monthName(int32_t month);    // "" out of range
  static const char* weekdayName(int32_t weekday);  // "" out of range
};

int compareDate(const DateTime& a, const DateTime& b);
int compareDateTime(const DateTime& a, const DateTime& b);
int compare(const DateTime& a, const DateTime& b, bool withTime);

// "59 seconds", "1 hour, 1 minute", "2 days, 3 hours"...
std::string formatDuration(int64_t seconds, bool wholeUnits);
// "1 millisecond", "1.5 seconds", "1 hour, 2 minutes"...
std::string formatMilliseconds(int64_t milliseconds);

// Offset (minutes to add to UTC) that the rules give for a moment in the given month and day.
int32_t offsetFromTimeZoneRules(const TimeZoneRules& rules, int32_t year, int32_t month,
                                int32_t day);

// System hooks: Windows implementation in datetime_win32.cpp, C library fallback elsewhere.
namespace datetime_system {
SystemTime nowLocal();
SystemTime nowUtc();
// Local offset at the moment (local date and time); `valid` false means "now".
int32_t localOffsetMinutes(const DateTime& moment, bool valid);
}  // namespace datetime_system

}  // namespace rp
