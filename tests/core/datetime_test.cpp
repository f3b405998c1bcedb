/*
 * Checks DateTime and its helper functions from the day number upwards: calendar conversion both
 * ways, validity and two-digit years, then arithmetic, formatting, parsing, comparison, durations
 * and time zone rules. Most inputs are fixed dates built through setDate and setTime. Where a
 * result depends on the machine's zone or the present year, the expected value is computed from
 * localOffsetMinutes or thisYear, so no particular zone or year is assumed.
 */
#include "core/datetime.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace rp {
namespace {

// Leaves the time unset, with hour, minute and second at -1. A two-digit year is expanded by
// setDate, so years of the first century cannot be built this way.
DateTime dateOf(int32_t year, int32_t month, int32_t day) {
  DateTime value;
  value.setDate(year, month, day);
  return value;
}

DateTime dateTimeOf(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                    int32_t second) {
  DateTime value = dateOf(year, month, day);
  value.setTime(hour, minute, second);
  return value;
}

int32_t thisYear() {
  DateTime now;
  now.setNowLocal();
  return now.year;
}

TEST(DateTimeCalendar, DayNumbersAndWeekdays) {
  // Day numbers run without a gap where the calendar has one: 4 October 1582 is 2299159 and 15
  // October is 2299160. There is no year 0, so the last day of year -1 comes directly before 1
  // January of year 1.
  struct Case {
    int32_t year, month, day, dayNumber, weekday;
  } cases[] = {
      {2000, 1, 1, 2451544, 7},    // Saturday
      {2024, 3, 5, 2460374, 3},    // Tuesday
      {1582, 10, 15, 2299160, 6},  // first Gregorian day, Friday
      {1582, 10, 4, 2299159, 5},   // last Julian day, Thursday
      {1970, 1, 1, 2440587, 5},    // Thursday
      {1601, 1, 1, 2305813, 2},    // Monday
      {1, 1, 1, 1721423, 7},       // Julian 1 January 1, Saturday
      {-1, 12, 31, 1721422, 6},    // the day before it, 1 BC
      {-4713, 1, 2, 0, 0},         // day number 0 has weekday 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    EXPECT_EQ(DateTime::dayNumberOf(c.year, c.month, c.day), c.dayNumber);
    // Weekdays run from 1 for Sunday to 7 for Saturday. The dated rows fit (n + 2) % 7 + 1:
    // 2460374 is a multiple of 7, which gives 3, Tuesday. Day number 0 is the exception and has
    // none.
    EXPECT_EQ(DateTime::weekdayOf(c.dayNumber), c.weekday);
    int32_t y = 0, m = 0, d = 0;
    DateTime::calendarOf(c.dayNumber, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
  }
}

TEST(DateTimeCalendar, RoundTripOverCenturiesAndTheCalendarSwitch) {
  // The range starts well before year 1 (1721423) and ends after the calendar switch (2299160).
  // The step 997 is prime, so the samples do not keep hitting the same weekday or the same place
  // in the 1461-day leap cycle.
  for (int32_t n = 1000000; n < 3000000; n += 997) {
    int32_t y = 0, m = 0, d = 0;
    DateTime::calendarOf(n, y, m, d);
    ASSERT_NE(y, 0);
    ASSERT_GE(d, 1);
    ASSERT_LE(d, DateTime::monthLength(y, m)) << n;
    ASSERT_EQ(DateTime::dayNumberOf(y, m, d), n) << y << "-" << m << "-" << d;
  }
}

TEST(DateTimeCalendar, LeapYearsAndValidity) {
  EXPECT_TRUE(DateTime::isLeapYear(1500));   // Julian rule before 1582
  EXPECT_FALSE(DateTime::isLeapYear(1700));  // Gregorian rule after
  EXPECT_TRUE(DateTime::isLeapYear(2000));
  EXPECT_FALSE(DateTime::isLeapYear(2023));
  // With no year 0, year -1 takes its place in the count by fours.
  EXPECT_TRUE(DateTime::isLeapYear(-1));  // 1 BC is a leap year of the Julian calendar
  EXPECT_TRUE(dateOf(1500, 2, 29).isDateValid());
  EXPECT_FALSE(dateOf(1700, 2, 29).isDateValid());
  EXPECT_TRUE(dateOf(2024, 2, 29).isDateValid());
  EXPECT_FALSE(dateOf(2023, 2, 29).isDateValid());
  EXPECT_FALSE(dateOf(2024, 4, 31).isDateValid());
  EXPECT_FALSE(dateOf(2024, 13, 1).isDateValid());
  EXPECT_FALSE(dateOf(2024, 3, 0).isDateValid());

  DateTime empty;
  EXPECT_FALSE(empty.isDateValid());
  EXPECT_FALSE(empty.hasTime());
  DateTime smallest = dateOf(2024, 3, 5);
  // Written past setDate, because negating this value overflows 32 bits and isDateValid has to
  // cope with it.
  smallest.year = INT32_MIN;
  EXPECT_FALSE(smallest.isDateValid());
}

TEST(DateTimeCalendar, TwoDigitYears) {
  // A year from 0 to 100 moves to the candidate nearest the current year: in 2026, 90 becomes
  // 1990, 36 years away, and not 2090, 64 years away. 76 is 50 years from both 1976 and 2076, and
  // the later one wins. 101 and negative years stay as they are.
  struct Case {
    int32_t year, current, expected;
  } cases[] = {
      {5, 2026, 2005},  {90, 2026, 1990}, {76, 2026, 2076}, {0, 2026, 2000},
      {100, 2026, 2000}, {50, 2000, 2050},  // tie goes to the later candidate
      {24, 2026, 2024}, {101, 2026, 101},  {1999, 2026, 1999}, {-44, 2026, -44},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DateTime::expandTwoDigitYear(c.year, c.current), c.expected)
        << c.year << " in " << c.current;
  EXPECT_EQ(dateOf(24, 3, 5).year, DateTime::expandTwoDigitYear(24, thisYear()));
}

TEST(DateTimeValue, TimeStampsSystemTimesAndFileTimes) {
  DateTime value;
  value.fromTimeStamp({2024, 3, 5, 14, 7, 9});
  EXPECT_EQ(value.format("yy/mm/dd HH:ii:ss"), "2024/03/05 14:07:09");
  // One bad field rejects the whole stamp: month 0 also drops the time, and the -1 times in the
  // next call also drop the date. The earlier good value must not survive either.
  value.fromTimeStamp({2024, 0, 5, 14, 7, 9});
  EXPECT_FALSE(value.isDateValid());
  EXPECT_FALSE(value.hasTime());
  value.fromTimeStamp({2024, 3, 5, -1, -1, -1});
  EXPECT_FALSE(value.isDateValid());

  SystemTime st;
  st.year = 2024;
  st.month = 3;
  st.day = 5;
  st.hour = 23;
  st.minute = 59;
  st.second = 58;
  value.fromSystemTime(st);
  // st.dayOfWeek was not filled in, so the 3 has to come from the date.
  EXPECT_EQ(value.weekday, 3);
  EXPECT_EQ(value.format("WW dd MM yy HH:ii:ss"), "Tuesday 05 March 2024 23:59:58");

  // 2024-03-05 14:07:09 UTC as a file time.
  uint64_t fileTime = (uint64_t(2460374 - 2305813) * 86400 + 14 * 3600 + 7 * 60 + 9) * 10000000u;
  // File times count units of 100 nanoseconds from 1 January 1601, day number 2305813. The extra
  // 1234567 units are about 0.12 seconds and are cut off.
  value.fromFileTime(fileTime + 1234567);
  EXPECT_EQ(value.format("yy-mm-dd HH:ii:ss"), "2024-03-05 14:07:09");
  EXPECT_EQ(value.weekday, 3);
}

TEST(DateTimeValue, TotalSecondsAndAddMinutes) {
  DateTime value = dateTimeOf(2024, 3, 5, 1, 2, 3);
  // 3723 is 1 * 3600 + 2 * 60 + 3. In the checks below, a missing time or a missing date adds
  // nothing to the sum.
  EXPECT_EQ(value.totalSeconds(), int64_t(2460374) * 86400 + 3723);
  EXPECT_EQ(dateOf(2024, 3, 5).totalSeconds(), int64_t(2460374) * 86400);
  DateTime noDate;
  noDate.setTime(1, 0, 0);
  EXPECT_EQ(noDate.totalSeconds(), 3600);

  value = dateTimeOf(2024, 2, 28, 23, 30, 0);
  // 1440 minutes lead to 29 February 23:30, and 45 more pass midnight to 00:15 on 1 March.
  value.addMinutes(24 * 60 + 45);  // across the leap day
  EXPECT_EQ(value.format("yy-mm-dd HH:ii W"), "2024-03-01 00:15 Fri");
  value.addMinutes(-16);
  EXPECT_EQ(value.format("yy-mm-dd HH:ii W"), "2024-02-29 23:59 Thu");
  value = dateTimeOf(2024, 1, 1, 0, 0, 0);
  value.addMinutes(-1);
  EXPECT_EQ(value.format("yy-mm-dd HH:ii:ss"), "2023-12-31 23:59:00");

  DateTime past = dateTimeOf(2020, 1, 1, 0, 0, 0);
  EXPECT_GT(past.secondsSinceUtc(), int64_t(3) * 365 * 86400);
}

TEST(DateTimeFormat, Patterns) {
  DateTime value = dateTimeOf(2024, 3, 5, 14, 7, 9);
  // yy writes four digits and y two, so yyyy is the year twice and yyy is yy followed by y. H is
  // the 24-hour and h the 12-hour clock, and doubling either pads to two digits. An empty pattern
  // acts as m/d/y h:ii:ssap, and letters that form no code, such as a lone a or D, are copied.
  struct Case {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"yymmdd", "20240305"},
      {"yy/mm/dd HH:ii:ss", "2024/03/05 14:07:09"},
      {"m/d/y h:ii:ssap", "3/5/24 2:07:09p"},
      {"", "3/5/24 2:07:09p"},
      {"yyyy", "20242024"},
      {"yyy", "202424"},
      {"ww w", "03 3"},
      {"H h hh i s", "14 2 02 7 9"},
      {"AP ap", "p.m. p"},
      {"a A x", "a A x"},
      {"MM M WW W", "March Mar Tuesday Tue"},
      {"D Y", "D Y"},
  };
  for (const Case& c : cases) EXPECT_EQ(value.format(c.pattern), c.expected) << c.pattern;

  // The 12-hour clock has no 0: midnight shows as 12 a and noon as 12 p.
  struct HourCase {
    int32_t hour;
    const char* expected;
  } hours[] = {{0, "12 a a.m."}, {11, "11 a a.m."}, {12, "12 p p.m."}, {23, "11 p p.m."}};
  for (const HourCase& c : hours) {
    value.setTime(c.hour, 0, 0);
    EXPECT_EQ(value.format("h ap AP"), c.expected) << c.hour;
  }

  // Invalid values write their numbers as stored and empty names.
  DateTime empty;
  EXPECT_EQ(empty.format("yy-mm-dd H:i:s [MM][W]"), "0000-00-00 -1:-1:-1 [][]");

  EXPECT_EQ(dateTimeOf(2024, 3, 5, 14, 7, 9).formatWide("yy/mm/dd HH:ii:ss"),
            u"2024/03/05 14:07:09");
  // The pattern byte 0x80 becomes the euro sign, as in Windows code page 1252, and not the
  // character U+0080.
  EXPECT_EQ(dateOf(2024, 3, 5).formatWide("dd\x80"), u"05\u20AC");
}

TEST(DateTimeFormat, OffsetCode) {
  DateTime value = dateTimeOf(2024, 7, 1, 12, 0, 0);
  int32_t offset = value.localOffsetMinutes();
  // The sign is split off before dividing: -90 taken as it is would give -1 and -30 instead of the
  // digits 0130.
  int32_t magnitude = offset < 0 ? -offset : offset;
  char expected[16];
  std::snprintf(expected, sizeof expected, "%c%02d%02d", offset < 0 ? '-' : '+', magnitude / 60,
                magnitude % 60);
  EXPECT_EQ(value.format("b"), expected);
}

// The result of parse tells only whether a valid time was read, so a plain date such as 2024-03-05
// returns false and still leaves a valid date.
struct ParseCase {
  const char* text;
  bool result;  // a valid time was read
  bool dateValid;
  int32_t year, month, day;
  int32_t hour, minute, second;
};

TEST(DateTimeParse, Table) {
  // Numbers are read month first unless the year leads: 05.03.2024 is 3 May. They are not swapped
  // to make a date fit, so 13/5/2024 keeps month 13 and is invalid. A missing day becomes 1, while
  // a written 0 for day or month leaves the date empty. A number too large for 32 bits is held at
  // INT32_MAX.
  const ParseCase cases[] = {
      {"2024-03-05", false, true, 2024, 3, 5, -1, -1, -1},
      {"March 5, 2024", false, true, 2024, 3, 5, -1, -1, -1},
      {"Tue, 5 Mar 2024", false, true, 2024, 3, 5, -1, -1, -1},
      {"05.03.2024", false, true, 2024, 5, 3, -1, -1, -1},
      {"3/2024", false, true, 2024, 3, 1, -1, -1, -1},
      {"March 2024", false, true, 2024, 3, 1, -1, -1, -1},
      {"2024-03-05T10:30", true, true, 2024, 3, 5, 10, 30, 0},
      {"2024-03-05 10:30:00 pm", true, true, 2024, 3, 5, 22, 30, 0},
      {"12:15 am", true, false, 0, 0, 0, 0, 15, 0},
      {"12:15 PM", true, false, 0, 0, 0, 12, 15, 0},
      {"  \r\n\t3/5/2024 1:02:03 p.m.", true, true, 2024, 3, 5, 13, 2, 3},
      {"Tuesday, March 5th, 2024 08:00", true, true, 2024, 3, 5, 8, 0, 0},
      {"march 1st 2024", false, true, 2024, 3, 1, -1, -1, -1},
      {"SUNDAY 3 MARCH 2024", false, true, 2024, 3, 3, -1, -1, -1},
      {"5-Mar-2024", false, true, 2024, 3, 5, -1, -1, -1},
      {"March 2024 10:30", true, true, 2024, 3, 1, 10, 30, 0},
      {"1582-10-15", false, true, 1582, 10, 15, -1, -1, -1},
      {"2024/03/05,23:59:59", true, true, 2024, 3, 5, 23, 59, 59},
      {"2024-03-05 25:00", false, true, 2024, 3, 5, 25, 0, 0},  // out of range: no time
      {"2024-03-05 10", false, true, 2024, 3, 5, -1, -1, -1},   // no minute
      {"13/5/2024", false, false, 2024, 13, 5, -1, -1, -1},
      {"20240305", false, false, 0, 0, 0, -1, -1, -1},
      {"", false, false, 0, 0, 0, -1, -1, -1},
      {"Smarch 5 2024", false, false, 0, 0, 0, -1, -1, -1},
      {"March 0, 2024", false, false, 0, 0, 0, -1, -1, -1},
      {"0/5/2024", false, false, 0, 0, 0, -1, -1, -1},
      {"3/0/2024", false, false, 0, 0, 0, -1, -1, -1},
      {"99999999999999999999/5/2024", false, false, 2024, INT32_MAX, 5, -1, -1, -1},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    DateTime value;
    EXPECT_EQ(value.parse(c.text), c.result);
    EXPECT_EQ(value.isDateValid(), c.dateValid);
    // An invalid date can still keep its numbers, as month 13 does, and then they are compared.
    // Rows with month 0 expect an empty date and are checked in the next block.
    if (c.dateValid || c.month != 0) {
      EXPECT_EQ(value.year, c.year);
      EXPECT_EQ(value.month, c.month);
      EXPECT_EQ(value.day, c.day);
    }
    if (!c.dateValid && c.month == 0) {
      EXPECT_EQ(value.month, 0);
      EXPECT_EQ(value.dayNumber, 0);
    }
    // Compared even when parse returned false, because 25:00 leaves its hour in place.
    EXPECT_EQ(value.hour, c.hour);
    EXPECT_EQ(value.minute, c.minute);
    EXPECT_EQ(value.second, c.second);
    if (c.dateValid) {
      // The day number has to follow the parsed fields, since comparison and totalSeconds work
      // with it.
      EXPECT_EQ(value.dayNumber, DateTime::dayNumberOf(c.year, c.month, c.day));
    }
  }
}

TEST(DateTimeParse, HostileTextsAndExtremeValuesStayWithinTheRules) {
  // No results are listed for these texts. They only have to pass through parse and format without
  // a fault, with clamped numbers, words cut short and separators that lead nowhere.
  const char* texts[] = {"-2147483648/-1/-1", "2147483647-12-31 23:59:59 +9999", ":::", "T",
                         "Sun,", "Mon , ", "Janua", "1.", "1/", "1/1/", "99:99:99 pm -",
                         "March 99999999999th, 99999999999", "\xff\x80 12:00"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    DateTime value;
    bool timeRead = value.parse(text);
    // An implication written as an equality: a true result requires hasTime, a false one requires
    // nothing.
    EXPECT_EQ(timeRead, timeRead && value.hasTime());
    value.format("yy-mm-dd HH:ii:ss MM WW b");
  }
  DateTime value = dateTimeOf(2024, 3, 5, 12, 0, 0);
  // Steps of this size exceed what a 32-bit day number can hold, so the resulting date is left
  // open and only the time must still be set.
  value.addMinutes(INT64_MAX);
  value.addMinutes(INT64_MIN);
  EXPECT_TRUE(value.hasTime());
  int32_t y = 0, m = 0, d = 0;
  DateTime::calendarOf(INT32_MAX, y, m, d);
  DateTime::calendarOf(INT32_MIN, y, m, d);
  EXPECT_GE(m, 1);
  EXPECT_LE(m, 12);
}

// A zone of ten digits is clamped to INT32_MIN by the number reader; its magnitude must not be
// taken by negating it in 32 bits (found by fuzzing).
TEST(DateTimeParse, ZoneBeyondTheNumberRangeIsClampedNotOverflowed) {
  DateTime plain;
  ASSERT_TRUE(plain.parse("1:1"));
  DateTime expected = plain;
  // The zone is read as hhmm: 2147483648 splits into 21474836 hours and 48 minutes. A minus zone
  // lies behind UTC, so its amount is added to reach UTC, and then the local offset is added.
  expected.addMinutes(int64_t(plain.localOffsetMinutes()) + (int64_t(2147483648) / 100) * 60 + 48);
  DateTime zoned;
  ASSERT_TRUE(zoned.parse("1:1-6112102102"));
  EXPECT_EQ(zoned.format("HH:ii:ss"), expected.format("HH:ii:ss"));
  ASSERT_TRUE(zoned.parse("1:1+6112102102"));
  EXPECT_TRUE(zoned.hasTime());
}

TEST(DateTimeParse, TwoDigitYearsAreRelativeToThisYear) {
  DateTime value;
  // The object is used for two texts in a row, so the second parse has to replace the first date.
  value.parse("3/5/24");
  EXPECT_EQ(value.year, DateTime::expandTwoDigitYear(24, thisYear()));
  value.parse("1/1/0");
  EXPECT_EQ(value.year, DateTime::expandTwoDigitYear(0, thisYear()));
}

TEST(DateTimeParse, ZoneOffsetTurnsTheTimeIntoLocalTime) {
  DateTime plain;
  ASSERT_TRUE(plain.parse("2024-03-05 23:30"));
  int32_t local = plain.localOffsetMinutes();

  DateTime zoned;
  ASSERT_TRUE(zoned.parse("2024-03-05 23:30 +0130"));
  DateTime expected = plain;
  // 23:30 at +0130 is 22:00 UTC, hence the minus 90; adding the local offset then gives local
  // time. With a local offset of 60 the result is 23:00.
  expected.addMinutes(local - 90);
  EXPECT_EQ(zoned.format("yy-mm-dd HH:ii:ss"), expected.format("yy-mm-dd HH:ii:ss"));

  ASSERT_TRUE(zoned.parse("2024-03-05 23:30 -0500"));
  expected = plain;
  // A negative zone works the other way: 23:30 at -0500 is 04:30 UTC on the next day, so the date
  // can change too.
  expected.addMinutes(local + 300);
  EXPECT_EQ(zoned.format("yy-mm-dd HH:ii:ss"), expected.format("yy-mm-dd HH:ii:ss"));

  // A zone of zero leaves the time as written; the local offset is not applied.
  ASSERT_TRUE(zoned.parse("2024-03-05 23:30 +0000"));
  EXPECT_EQ(zoned.format("yy-mm-dd HH:ii:ss"), "2024-03-05 23:30:00");
}

TEST(DateTimeCompare, DatesAndTimes) {
  // An unset time ranks as midnight: equal to 00:00:00 and before 00:00:01.
  DateTime noTime = dateOf(2024, 3, 5);
  DateTime midnight = dateTimeOf(2024, 3, 5, 0, 0, 0);
  DateTime oneSecond = dateTimeOf(2024, 3, 5, 0, 0, 1);
  DateTime later = dateTimeOf(2024, 3, 5, 0, 1, 0);
  DateTime nextDay = dateOf(2024, 3, 6);
  DateTime invalid;

  EXPECT_EQ(compareDateTime(noTime, midnight), 0);
  EXPECT_EQ(compareDateTime(midnight, noTime), 0);
  EXPECT_EQ(compareDateTime(noTime, oneSecond), -1);
  EXPECT_EQ(compareDateTime(oneSecond, noTime), 1);
  EXPECT_EQ(compareDateTime(oneSecond, later), -1);
  EXPECT_EQ(compareDateTime(later, oneSecond), 1);
  EXPECT_EQ(compareDateTime(later, nextDay), -1);
  EXPECT_EQ(compareDate(oneSecond, later), 0);
  // Two invalid dates are equal and an invalid one sorts before a valid one, so a list with empty
  // dates can still be ordered.
  EXPECT_EQ(compareDate(invalid, invalid), 0);
  EXPECT_EQ(compareDate(invalid, noTime), -1);
  EXPECT_EQ(compareDate(noTime, invalid), 1);
  // The last argument decides whether the time counts; without it, two moments of one day are
  // equal.
  EXPECT_EQ(compare(oneSecond, later, false), 0);
  EXPECT_EQ(compare(oneSecond, later, true), -1);
  // Julian and Gregorian dates compare through their day numbers.
  EXPECT_EQ(compareDate(dateOf(1582, 10, 4), dateOf(1582, 10, 15)), -1);
}

TEST(DateTimeDurations, FormatDuration) {
  // Up to 99 seconds the text stays in seconds. From 100 on it names the largest unit and the next
  // smaller one and cuts the rest: 86399 is 23 hours, 59 minutes, and its last 59 seconds are
  // dropped. With whole set, a second part of zero is left out, so 7200 gives 2 hours alone.
  struct Case {
    int64_t seconds;
    bool whole;
    const char* expected;
  } cases[] = {
      {59, false, "59 seconds"},
      {1, false, "1 seconds"},
      {99, true, "99 seconds"},
      {100, false, "1 minute, 40 seconds"},
      {120, false, "2 minutes, 0 seconds"},
      {120, true, "2 minutes"},
      {121, true, "2 minutes, 1 second"},
      {3599, false, "59 minutes, 59 seconds"},
      {3660, false, "1 hour, 1 minute"},
      {7200, true, "2 hours"},
      {7200, false, "2 hours, 0 minutes"},
      {86399, false, "23 hours, 59 minutes"},
      {90000, false, "1 day, 1 hour"},
      {172800, true, "2 days"},
      {172800, false, "2 days, 0 hours"},
      {int64_t(400) * 86400 + 7200, false, "400 days, 2 hours"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatDuration(c.seconds, c.whole), c.expected) << c.seconds;
}

TEST(DateTimeDurations, FormatMilliseconds) {
  // Below one second the count is in milliseconds, and below 100 seconds it is in seconds with one
  // decimal. Above that the second unit keeps its plural even for 1, unlike in formatDuration:
  // 3660000 gives 1 hour, 1 minutes.
  struct Case {
    int64_t ms;
    const char* expected;
  } cases[] = {
      {0, "0 milliseconds"},
      {1, "1 millisecond"},
      {999, "999 milliseconds"},
      {1500, "1.5 seconds"},
      {61000, "61.0 seconds"},
      {100000, "1 minute, 40 seconds"},
      {3720000, "1 hour, 2 minutes"},
      {3660000, "1 hour, 1 minutes"},
      {int64_t(86400000) + 3600000, "1 day, 1 hours"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatMilliseconds(c.ms), c.expected) << c.ms;
}

// Builds a yearly rule in the Windows form, where day is not a day of the month but the occurrence
// of dayOfWeek, with 5 for the last one. transition(3, 0, 5) is the last Sunday of March at 2:00.
// Sunday is 0 here, but 1 in DateTime::weekday.
SystemTime transition(uint16_t month, uint16_t dayOfWeek, uint16_t week) {
  SystemTime t;
  t.month = month;
  t.dayOfWeek = dayOfWeek;
  t.day = week;
  t.hour = 2;
  return t;
}

TEST(DateTimeZones, RulesOfTheYear) {
  // Central Europe: UTC+1, daylight from the last Sunday of March to the last Sunday of October.
  TimeZoneRules europe;
  // A bias is what is added to local time to reach UTC, so its sign is opposite to the offset: in
  // summer -(-60 - 60) gives 120.
  europe.bias = -60;
  europe.daylightBias = -60;
  europe.daylightDate = transition(3, 0, 5);
  europe.standardDate = transition(10, 0, 5);
  // 2024: 31 March and 27 October.
  EXPECT_EQ(offsetFromTimeZoneRules(europe, 2024, 3, 30), 60);
  // The function takes no hour, so the day of a change counts as a whole under the new offset.
  EXPECT_EQ(offsetFromTimeZoneRules(europe, 2024, 3, 31), 120);
  EXPECT_EQ(offsetFromTimeZoneRules(europe, 2024, 7, 1), 120);
  EXPECT_EQ(offsetFromTimeZoneRules(europe, 2024, 10, 26), 120);
  EXPECT_EQ(offsetFromTimeZoneRules(europe, 2024, 10, 27), 60);
  EXPECT_EQ(offsetFromTimeZoneRules(europe, 2024, 12, 24), 60);

  // Eastern US: UTC-5, second Sunday of March to the first Sunday of November.
  TimeZoneRules eastern;
  eastern.bias = 300;
  eastern.daylightBias = -60;
  eastern.daylightDate = transition(3, 0, 2);
  eastern.standardDate = transition(11, 0, 1);
  EXPECT_EQ(offsetFromTimeZoneRules(eastern, 2024, 3, 9), -300);
  EXPECT_EQ(offsetFromTimeZoneRules(eastern, 2024, 3, 10), -240);
  EXPECT_EQ(offsetFromTimeZoneRules(eastern, 2024, 11, 2), -240);
  EXPECT_EQ(offsetFromTimeZoneRules(eastern, 2024, 11, 3), -300);

  // Southern hemisphere (Sydney): UTC+10, daylight from the first Sunday of October to the
  // first Sunday of April, across the turn of the year.
  TimeZoneRules sydney;
  sydney.bias = -600;
  sydney.daylightBias = -60;
  // Daylight starts later in the year than it ends, so it covers the months outside April to
  // October: 15 January gives 600 + 60 = 660.
  sydney.daylightDate = transition(10, 0, 1);
  sydney.standardDate = transition(4, 0, 1);
  EXPECT_EQ(offsetFromTimeZoneRules(sydney, 2024, 1, 15), 660);
  EXPECT_EQ(offsetFromTimeZoneRules(sydney, 2024, 4, 6), 660);
  EXPECT_EQ(offsetFromTimeZoneRules(sydney, 2024, 4, 7), 600);
  EXPECT_EQ(offsetFromTimeZoneRules(sydney, 2024, 7, 1), 600);
  EXPECT_EQ(offsetFromTimeZoneRules(sydney, 2024, 10, 6), 660);

  // No daylight start, or no standard start: the bias alone.
  TimeZoneRules tokyo;
  tokyo.bias = -540;
  tokyo.standardBias = 5;  // not used without transitions
  EXPECT_EQ(offsetFromTimeZoneRules(tokyo, 2024, 7, 1), 540);
  // A daylight start alone changes nothing while standardDate is still unset.
  tokyo.daylightDate = transition(3, 0, 2);
  EXPECT_EQ(offsetFromTimeZoneRules(tokyo, 2024, 7, 1), 540);
}

TEST(DateTimeZones, LocalOffsetOfTheSystem) {
  // Whatever the zone, an offset is a whole number of minutes within a day.
  DateTime value = dateOf(2024, 1, 15);
  int32_t winter = value.localOffsetMinutes();
  EXPECT_GT(winter, -24 * 60);
  EXPECT_LT(winter, 24 * 60);
  // Without a time the moment is noon of the day.
  DateTime noon = dateTimeOf(2024, 1, 15, 12, 0, 0);
  EXPECT_EQ(noon.localOffsetMinutes(), winter);

  // For an invalid date the current offset applies: local time minus UTC now.
  DateTime local, utc;
  local.setNowLocal();
  utc.setNowUtc();
  // The two clocks are read one after the other, so a second may tick in between and the division
  // can come out one minute short; hence the tolerance of one below.
  int64_t difference = (local.totalSeconds() - utc.totalSeconds()) / 60;
  DateTime invalid;
  int32_t now = invalid.localOffsetMinutes();
  EXPECT_LE(difference - now, 1);
  EXPECT_GE(difference - now, -1);
}

}  // namespace
}  // namespace rp
