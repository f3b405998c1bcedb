/*
 * Converts between calendar fields, running day numbers, text and system time records, and works
 * out the offset of local time from UTC. Setting a date from its fields derives the day number and
 * weekday, while file times and minute shifts go from the day number back to the fields.
 * Comparisons and second counts then use the day number. parse moves one Cursor through a date, a
 * time and a zone offset in that order and shifts the result to local time. Clock and time zone
 * are reached through the datetime_system functions, whose C library form is at the end.
 */
#include "core/datetime.h"

#include <climits>
#include <cstdio>
#include <ctime>

#include "core/text.h"

namespace rp {

namespace {

const char* const kMonthNames[12] = {"January", "February", "March",     "April",
                                     "May",     "June",     "July",      "August",
                                     "September", "October", "November", "December"};
const char* const kWeekdayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};

// Division and remainder rounding towards minus infinity (the calendar formulas need them for
// years before -4800 and for negative day numbers).
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C++ division truncates towards zero, so an inexact quotient of operands with opposite signs is
  // one too high: -1 / 4 gives 0 and is lowered to -1.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
// For a positive b the result lies in 0 .. b - 1, also for negative a: floorMod(-10, 1440) is
// 1430. The weekday and minute-of-day sums rely on this.
int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

int32_t clampToInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Astronomical year number: 1 BC is year 0, 2 BC is -1, ...
int64_t astronomicalYear(int32_t year) { return year < 0 ? int64_t(year) + 1 : int64_t(year); }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool isSeparator(char c) { return c == '/' || c == '.' || c == '-'; }

int32_t currentLocalYear() { return datetime_system::nowLocal().year; }

// Reading cursor over the text handed to parse.
struct Cursor {
  // Held by reference, so the parsed string must outlive the cursor.
  const std::string& text;
  size_t pos = 0;

  char peek(size_t ahead = 0) const {
    // The zero character stands for the end of the text, so callers can test the next character
    // without checking the length first.
    return pos + ahead < text.size() ? text[pos + ahead] : '\0';
  }
  bool atEnd() const { return pos >= text.size(); }
  void skipBlanks() {
    while (!atEnd() && isBlank(text[pos])) ++pos;
  }
  // Case-insensitive match of `word` at the cursor; advances on success.
  bool matchWord(const char* word, size_t length) {
    if (pos + length > text.size()) return false;
    for (size_t i = 0; i < length; ++i)
      if (lowerAscii(text[pos + i]) != lowerAscii(word[i])) return false;
    // The cursor moves only after the whole word has matched, which lets matchName try one name
    // after another from the same place.
    pos += length;
    return true;
  }
  // A name of the table in full or by its first three letters, tried in table order.
  // Returns the 1-based index, or 0.
  int matchName(const char* const* names, int count) {
    for (int i = 0; i < count; ++i) {
      size_t length = 0;
      while (names[i][length] != '\0') ++length;
      // The full name is tried first so that "January" is consumed whole; the three-letter match
      // alone would leave "uary" at the cursor.
      if (matchWord(names[i], length) || matchWord(names[i], 3)) return i + 1;
    }
    return 0;
  }
  // Decimal number with an optional sign; `digits` tells whether any digit was read.
  int32_t number(bool allowSign, bool* digits = nullptr) {
    bool negative = false;
    if (allowSign && (peek() == '+' || peek() == '-')) {
      negative = peek() == '-';
      ++pos;
    }
    int64_t value = 0;
    bool any = false;
    while (!atEnd() && isDigit(text[pos])) {
      // From 2^40 on, further digits are consumed but no longer added. Such a value is already
      // beyond 32 bits, so the clamp below still yields the limit, and the 64-bit product cannot
      // overflow.
      if (value < int64_t(1) << 40) value = value * 10 + (text[pos] - '0');
      ++pos;
      any = true;
    }
    if (digits) *digits = any;
    return clampToInt32(negative ? -value : value);
  }
};

// Reads the date part; false when no date could be read (the value then stays empty).
bool parseDate(Cursor& in, int32_t& year, int32_t& month, int32_t& day) {
  in.skipBlanks();
  if (in.atEnd()) return false;

  bool monthFirst = false;
  // A leading weekday is skipped and not checked against the date: "Mon, 3 Jan 2000" goes on with
  // the number first, "Mon, Jan 3 2000" with the month first. If no weekday matches, the cursor
  // has not moved and the word is tried as a month.
  if (isLetter(in.peek())) {
    if (in.matchName(kWeekdayNames, 7) != 0) {
      in.skipBlanks();
      if (in.peek() == ',') ++in.pos;
      in.skipBlanks();
    }
    monthFirst = isLetter(in.peek());
  }

  if (monthFirst) {
    month = in.matchName(kMonthNames, 12);
    if (month == 0) return false;
    in.skipBlanks();
    bool digits = false;
    day = in.number(true, &digits);
    if (!digits || day == 0) return false;
    static const char* const kOrdinals[4] = {"th", "st", "nd", "rd"};
    for (const char* ordinal : kOrdinals) {
      if (in.peek() == ordinal[0] && in.peek(1) == ordinal[1]) {
        in.pos += 2;
        break;
      }
    }
    if (in.peek() == ',') ++in.pos;
    in.skipBlanks();
    size_t yearStart = in.pos;
    year = in.number(true);
    // The text may hold just month and year. "May 1999 10:30" first reads 1999 as the day and 10
    // as the year; the colon shows that 10 is an hour, so 1999 becomes the year, the day becomes 1
    // and the cursor returns to the 10 for parseTime. "May 1999" alone gets here through the year
    // 0.
    if (year <= 0 || in.peek() == ':') {
      year = day;
      day = 1;
      in.pos = yearStart;
    }
    return true;
  }

  bool digits = false;
  int32_t first = in.number(true, &digits);
  if (!digits || first == 0) return false;
  in.skipBlanks();
  bool separator = false;
  if (isSeparator(in.peek())) {
    separator = true;
    ++in.pos;
    in.skipBlanks();
  }
  if (isLetter(in.peek())) {
    day = first;
    month = in.matchName(kMonthNames, 12);
    if (month == 0) return false;
    // In "3-Jan-2000" the second dash has to be consumed here, or number would take it as the sign
    // of the year.
    if (isSeparator(in.peek())) ++in.pos;
    in.skipBlanks();
    year = in.number(true);
    return true;
  }
  // "10:30" ends here because a colon is no date separator; parse then goes back to the start and
  // reads it as a time.
  if (!separator) return false;

  int32_t second = in.number(false, &digits);
  if (!digits || second == 0) return false;
  size_t afterSecond = in.pos;
  in.skipBlanks();
  if (isSeparator(in.peek())) {
    ++in.pos;
    in.skipBlanks();
    int32_t third = in.number(false);
    // The size of the numbers decides the order: "2000-01-15" is year, month, day, because the
    // first is above 1000 and the third below 32. Anything else, such as "1/15/2000", is month,
    // day, year.
    if (first > 1000 && third < 32) {
      year = first;
      month = second;
      day = third;
    } else {
      month = first;
      day = second;
      year = third;
    }
    return true;
  }
  // Two numbers are month and year, so "5/1999" is 1 May 1999. The cursor goes back to the end of
  // the second number, before the blanks skipped in search of another separator.
  in.pos = afterSecond;
  month = first;
  year = second;
  day = 1;
  return true;
}

// Reads "h:mm[:ss] [am|pm]"; false when no hour and minute were found.
bool parseTime(Cursor& in, int32_t& hour, int32_t& minute, int32_t& second) {
  in.skipBlanks();
  if (!isDigit(in.peek())) return false;
  hour = in.number(false);
  if (in.peek() != ':') return false;
  ++in.pos;
  bool digits = false;
  minute = in.number(false, &digits);
  if (!digits) return false;
  in.skipBlanks();
  second = 0;
  if (in.peek() == ':') {
    ++in.pos;
    second = in.number(false);
    in.skipBlanks();
  }
  char marker = in.peek();
  // On the 12-hour clock 12 am is hour 0, 12 pm stays 12, and 1 pm becomes 13. An hour above 12
  // followed by pm is left alone. The points and the "m" are optional, so "p", "pm" and "p.m."
  // read alike.
  if (marker == 'a' || marker == 'A' || marker == 'p' || marker == 'P') {
    ++in.pos;
    if (marker == 'a' || marker == 'A') {
      if (hour == 12) hour = 0;
    } else if (hour < 12) {
      hour += 12;
    }
    if (in.peek() == '.') ++in.pos;
    if (in.peek() == 'm' || in.peek() == 'M') ++in.pos;
    if (in.peek() == '.') ++in.pos;
  }
  return true;
}

std::string printf32(const char* pattern, int64_t value) {
  char buffer[32];
  // The pattern must contain exactly one conversion, and it must be for a long long, because that
  // is the type passed here.
  std::snprintf(buffer, sizeof buffer, pattern, static_cast<long long>(value));
  return buffer;
}

const char* plural(int64_t n) { return n == 1 ? "" : "s"; }

// With pluralB set the second unit takes its "s" whatever the number; otherwise the number
// decides, as in "1 hour, 1 minute".
std::string unitPair(int64_t a, const char* unitA, int64_t b, const char* unitB,
                     bool pluralB) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%lld %s%s, %lld %s%s", static_cast<long long>(a), unitA,
                plural(a), static_cast<long long>(b), unitB, pluralB ? "s" : plural(b));
  return buffer;
}

std::string unitSingle(int64_t a, const char* unit) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%lld %s%s", static_cast<long long>(a), unit, plural(a));
  return buffer;
}

// Day of the month on which a transition of the rules falls in the given year.
int32_t transitionDay(const SystemTime& when, int32_t year) {
  // A non-zero year marks an absolute date, which needs no weekday search.
  if (when.year != 0) return when.day;
  int32_t firstWeekday = DateTime::weekdayOf(DateTime::dayNumberOf(year, when.month, 1)) - 1;
  // Steps from the 1st to the first wanted weekday, with Sunday as 0. 1 March 2024 is a Friday
  // (5), so for a Sunday floorMod(0 - 5, 7) is 2 and the first one is the 3rd; week 2 then gives
  // the 10th.
  int32_t day = 1 + int32_t(floorMod(int64_t(when.dayOfWeek) - firstWeekday, 7));
  int32_t week = when.day < 1 ? 1 : when.day;
  day += (week - 1) * 7;
  // Week 5 stands for the last one and can run past the month. In October 2024 the first Sunday is
  // the 6th; 6 + 28 = 34 exceeds 31 and steps back to the 27th.
  int32_t length = DateTime::monthLength(year, when.month);
  while (day > length) day -= 7;
  return day;
}

}  // namespace

// ---- calendar ------------------------------------------------------------------------------

bool DateTime::isLeapYear(int32_t year) {
  int64_t y = astronomicalYear(year);
  // The Julian calendar has a leap year every four years without the century exception, so 1500 is
  // one. Counted astronomically, 1 BC is year 0 and 5 BC is -4, and both are leap years.
  if (year < 1582) return floorMod(y, 4) == 0;
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int32_t DateTime::monthLength(int32_t year, int32_t month) {
  static const int32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && isLeapYear(year)) return 29;
  return kLengths[month - 1];
}

int32_t DateTime::dayNumberOf(int32_t year, int32_t month, int32_t day) {
  int64_t y = astronomicalYear(year);
  // Years are counted from March so that the leap day falls at their end: a is 1 for January and
  // February and 0 for later months. January 2000 gives yy = 6799 and mm = 10.
  int64_t a = floorDiv(14 - int64_t(month), 12);
  int64_t yy = y + 4800 - a;
  int64_t mm = int64_t(month) + 12 * a - 3;
  // 4 October 1582 (Julian) gets the number 2299159 and 15 October 1582 (Gregorian) gets 2299160,
  // so the numbering runs on without a gap across the change.
  bool gregorian = year > 1582 || (year == 1582 && (month > 10 || (month == 10 && day >= 15)));
  // For 1 January 2000 this is 1 + 306 + 2481635 + 1699 = 2483641. The Gregorian correction -67 +
  // 16 - 32045 leads to 2451545, and the number returned is one less.
  int64_t jdn = int64_t(day) + floorDiv(153 * mm + 2, 5) + 365 * yy + floorDiv(yy, 4);
  if (gregorian)
    jdn += -floorDiv(yy, 100) + floorDiv(yy, 400) - 32045;
  else
    jdn -= 32083;
  return clampToInt32(jdn - 1);
}

void DateTime::calendarOf(int32_t dayNumber, int32_t& year, int32_t& month, int32_t& day) {
  int64_t jdn = int64_t(dayNumber) + 1;
  int64_t b = 0;
  int64_t c = 0;
  // 2299161 is the Julian Day Number of 15 October 1582. The limit has to agree with the one in
  // dayNumberOf, or the two functions stop being inverses.
  if (jdn >= 2299161) {
    int64_t a = jdn + 32044;
    // b counts whole centuries and c the days left within the current one. 1 January 2000 gives b
    // = 67 and c = 36465. Julian dates keep b = 0, as their centuries need no correction.
    b = floorDiv(4 * a + 3, 146097);
    c = a - floorDiv(146097 * b, 4);
  } else {
    c = jdn + 32082;
  }
  // d is the year, e the day and m the month, with years starting in March and all three counted
  // from 0. 1 January 2000 gives d = 99, e = 306 and m = 10, hence day 1, month 1 and year 6700 +
  // 99 - 4800 + 1 = 2000.
  int64_t d = floorDiv(4 * c + 3, 1461);
  int64_t e = c - floorDiv(1461 * d, 4);
  int64_t m = floorDiv(5 * e + 2, 153);
  day = int32_t(e - floorDiv(153 * m + 2, 5) + 1);
  month = int32_t(m + 3 - 12 * floorDiv(m, 10));
  int64_t y = 100 * b + d - 4800 + floorDiv(m, 10);
  // Undoes astronomicalYear: year 0 is stored as -1, since the stored years have no 0.
  if (y <= 0) y -= 1;
  year = clampToInt32(y);
}

int32_t DateTime::weekdayOf(int32_t dayNumber) {
  // 0 is the day number of an empty value. It gets no weekday, and isDateValid rejects it for that
  // reason.
  if (dayNumber == 0) return 0;
  // For 2451544 the remainder of 2451546 by 7 is 6, which gives 7, a Saturday.
  return int32_t(floorMod(int64_t(dayNumber) + 2, 7)) + 1;
}

int32_t DateTime::expandTwoDigitYear(int32_t year, int32_t currentYear) {
  if (year < 0 || year > 100) return year;
  int64_t century = int64_t(currentYear) - floorMod(currentYear, 100);
  int64_t best = century + year - 100;
  // The candidates come in ascending order and the comparison includes equality, so a tie goes to
  // the later year. In 2024, 74 is 50 years from both 1974 and 2074 and becomes 2074, while 75
  // becomes 1975.
  for (int64_t candidate : {century + year, century + year + 100}) {
    int64_t distanceBest = best > currentYear ? best - currentYear : currentYear - best;
    int64_t distance =
        candidate > currentYear ? candidate - currentYear : currentYear - candidate;
    if (distance <= distanceBest) best = candidate;
  }
  return clampToInt32(best);
}

const char* DateTime::monthName(int32_t month) {
  return month >= 1 && month <= 12 ? kMonthNames[month - 1] : "";
}

const char* DateTime::weekdayName(int32_t weekday) {
  return weekday >= 1 && weekday <= 7 ? kWeekdayNames[weekday - 1] : "";
}

// ---- value ---------------------------------------------------------------------------------

void DateTime::clear() { *this = DateTime(); }

void DateTime::setDate(int32_t newYear, int32_t newMonth, int32_t newDay) {
  // The year has to be expanded before the day number is computed from it. The result depends on
  // the clock, so the same two-digit year can mean another century later on.
  year = expandTwoDigitYear(newYear, currentLocalYear());
  month = newMonth;
  day = newDay;
  // Without a month there is nothing to compute, and day number and weekday keep their previous
  // values.
  if (month > 0) {
    dayNumber = dayNumberOf(year, month, day);
    weekday = weekdayOf(dayNumber);
  }
}

void DateTime::setTime(int32_t newHour, int32_t newMinute, int32_t newSecond) {
  hour = newHour;
  minute = newMinute;
  second = newSecond;
}

void DateTime::fromSystemTime(const SystemTime& time) {
  clear();
  // The fields are filled directly and not through setDate, so the two-digit-year rule does not
  // touch the year of a system record.
  year = time.year;
  month = time.month;
  day = time.day;
  if (month > 0) {
    dayNumber = dayNumberOf(year, month, day);
    weekday = weekdayOf(dayNumber);
  }
  setTime(time.hour, time.minute, time.second);
}

void DateTime::fromFileTime(uint64_t fileTime) {
  clear();
  uint64_t seconds = fileTime / 10000000u;
  // 1 January 1601 (Gregorian) has the day number 2,305,813.
  dayNumber = clampToInt32(2305813 + int64_t(seconds / 86400));
  calendarOf(dayNumber, year, month, day);
  weekday = weekdayOf(dayNumber);
  // Seconds into the day: 3725 splits into hour 1, minute 62 % 60 = 2 and second 5.
  uint64_t rest = seconds % 86400;
  setTime(int32_t(rest / 3600), int32_t(rest / 60 % 60), int32_t(rest % 60));
}

void DateTime::fromTimeStamp(const TimeStamp& stamp) {
  clear();
  // A stamp that lacks either its date or its time leaves the whole value empty.
  if (stamp.month == 0 || stamp.hour < 0) return;
  setDate(stamp.year, stamp.month, stamp.day);
  setTime(stamp.hour, stamp.minute, stamp.second);
}

void DateTime::setNowLocal() { fromSystemTime(datetime_system::nowLocal()); }
void DateTime::setNowUtc() { fromSystemTime(datetime_system::nowUtc()); }

bool DateTime::isDateValid() const {
  // INT32_MIN is what the number reader returns for negative numbers beyond the 32-bit range.
  if (year == INT32_MIN) return false;
  if (month < 1 || month > 12) return false;
  if (weekday < 1 || weekday > 7) return false;
  return day >= 1 && day <= monthLength(year, month);
}

bool DateTime::hasTime() const {
  // The conversion to unsigned turns -1 into a very large number, so one comparison covers both
  // ends of each range.
  return uint32_t(hour) <= 23 && uint32_t(minute) <= 59 && uint32_t(second) <= 59;
}

int64_t DateTime::totalSeconds() const {
  // A missing part counts as zero: a time alone gives the seconds into the day, a date alone its
  // midnight.
  int64_t total = isDateValid() ? int64_t(dayNumber) * 86400 : 0;
  if (hasTime()) total += int64_t(hour) * 3600 + minute * 60 + second;
  return total;
}

int64_t DateTime::secondsSinceUtc() const {
  DateTime now;
  now.setNowUtc();
  // Takes this value's fields as UTC; the result is positive when the value lies in the past.
  return now.totalSeconds() - totalSeconds();
}

void DateTime::addMinutes(int64_t minutes) {
  if (!hasTime()) return;
  // Far beyond any representable day number; keeps the sums below from overflowing.
  constexpr int64_t kLimit = int64_t(1) << 50;
  if (minutes > kLimit) minutes = kLimit;
  if (minutes < -kLimit) minutes = -kLimit;
  int64_t total = int64_t(hour) * 60 + minute + minutes;
  // Rounding down makes negative shifts borrow a day: 0:10 minus 20 minutes is -10, which gives
  // day -1 and minute 1430, that is 23:50. Likewise 23:30 plus 45 minutes is 1455, day 1 and 0:15.
  int64_t days = floorDiv(total, 1440);
  total = floorMod(total, 1440);
  hour = int32_t(total / 60);
  minute = int32_t(total % 60);
  // Without a valid date the time simply wraps around midnight.
  if (days != 0 && isDateValid()) {
    dayNumber = clampToInt32(int64_t(dayNumber) + days);
    calendarOf(dayNumber, year, month, day);
    weekday = weekdayOf(dayNumber);
  }
}

int32_t DateTime::localOffsetMinutes() const {
  if (!isDateValid()) return datetime_system::localOffsetMinutes(*this, false);
  DateTime moment = *this;
  // Noon stands in for a missing time. With the fields left at -1, mktime would normalise the
  // moment into the previous day.
  if (!moment.hasTime()) moment.setTime(12, 0, 0);
  return datetime_system::localOffsetMinutes(moment, true);
}

// ---- parse ---------------------------------------------------------------------------------

bool DateTime::parse(const std::string& text) {
  clear();
  Cursor in{text};
  int32_t y = 0, m = 0, d = 0;
  if (parseDate(in, y, m, d)) {
    setDate(y, m, d);
    // One character may join date and time, such as the "T" in "2000-01-15T10:30". parseTime skips
    // blanks itself.
    char next = in.peek();
    if (next == ',' || next == ':' || next == 'T') ++in.pos;
  } else {
    clear();
    // The failed attempt may have moved the cursor, and a text holding just a time has to be read
    // from its beginning.
    in.pos = 0;
  }

  int32_t h = -1, mi = -1, s = -1;
  // A date read before this point stays in the value, so a false result can still come with a
  // valid date.
  if (!parseTime(in, h, mi, s)) {
    setTime(-1, -1, -1);
    return false;
  }
  setTime(h, mi, s);
  if (!hasTime()) return false;

  in.skipBlanks();
  if (in.peek() == '+' || in.peek() == '-') {
    // The reader clamps long digit runs to the 32-bit range, so the magnitude is taken in 64 bits
    // (negating INT32_MIN would overflow).
    const int64_t zone = in.number(true);
    const int64_t magnitude = zone < 0 ? -zone : zone;
    // The offset is written as hhmm: 230 becomes 2 * 60 + 30 = 150 minutes. The sign is applied
    // afterwards so that it covers hours and minutes alike.
    int64_t zoneMinutes = (magnitude / 100) * 60 + magnitude % 100;
    if (zone < 0) zoneMinutes = -zoneMinutes;
    // Subtracting the offset of the text leads to UTC, adding the local one to local time. "12:00
    // +0230" with a local offset of 60 moves by 60 - 150 = -90 minutes to 10:30; addMinutes
    // carries over into the date.
    if (zone != 0) addMinutes(int64_t(localOffsetMinutes()) - zoneMinutes);
  }
  return true;
}

// ---- format --------------------------------------------------------------------------------

std::string DateTime::format(const std::string& patternIn) const {
  // The default pattern prints 5 March 2024, 14:07:09 as "3/5/24 2:07:09p".
  const std::string pattern = patternIn.empty() ? std::string("m/d/y h:ii:ssap") : patternIn;
  int32_t hour12 = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
  std::string out;
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    // Doubling a letter selects its longer form, zero-padded numbers or full names, and consumes
    // both characters. There is no escape, so a pattern letter cannot be printed as plain text.
    bool doubled = i + 1 < pattern.size() && pattern[i + 1] == c;
    size_t used = 1;
    switch (c) {
      case 'y':
        if (doubled) {
          out += printf32("%04lld", year);
          used = 2;
        } else {
          out += printf32("%02lld", year % 100);
        }
        break;
      case 'm':
      case 'd':
      case 'w': {
        int32_t v = c == 'm' ? month : (c == 'd' ? day : weekday);
        out += printf32(doubled ? "%02lld" : "%lld", v);
        used = doubled ? 2 : 1;
        break;
      }
      case 'H':
      case 'h':
      case 'i':
      case 's': {
        int32_t v = c == 'H' ? hour : (c == 'h' ? hour12 : (c == 'i' ? minute : second));
        out += printf32(doubled ? "%02lld" : "%lld", v);
        used = doubled ? 2 : 1;
        break;
      }
      case 'a':
        if (i + 1 < pattern.size() && pattern[i + 1] == 'p') {
          out += hour < 12 ? "a" : "p";
          used = 2;
        } else {
          out += c;
        }
        break;
      case 'A':
        if (i + 1 < pattern.size() && pattern[i + 1] == 'P') {
          out += hour < 12 ? "a.m." : "p.m.";
          used = 2;
        } else {
          out += c;
        }
        break;
      case 'M': {
        std::string name = monthName(month);
        out += doubled ? name : name.substr(0, 3);
        used = doubled ? 2 : 1;
        break;
      }
      case 'W': {
        std::string name = weekdayName(weekday);
        out += doubled ? name : name.substr(0, 3);
        used = doubled ? 2 : 1;
        break;
      }
      case 'b': {
        int32_t offset = localOffsetMinutes();
        // Hours and minutes are split from the magnitude so that the sign appears once, in front:
        // -210 prints as "-0330".
        int32_t magnitude = offset < 0 ? -offset : offset;
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%c%02d%02d", offset < 0 ? '-' : '+',
                      magnitude / 60, magnitude % 60);
        out += buffer;
        break;
      }
      default:
        out += c;
        break;
    }
    i += used;
  }
  return out;
}

std::u16string DateTime::formatWide(const std::string& pattern) const {
  return narrowToUtf16(format(pattern), kAnsiCodePage);
}

// ---- comparisons ---------------------------------------------------------------------------

int compareDate(const DateTime& a, const DateTime& b) {
  bool va = a.isDateValid();
  bool vb = b.isDateValid();
  // An invalid date sorts before a valid one, and two invalid dates are equal, whatever their
  // fields hold.
  if (!va || !vb) return va == vb ? 0 : (va ? 1 : -1);
  if (a.dayNumber != b.dayNumber) return a.dayNumber < b.dayNumber ? -1 : 1;
  return 0;
}

int compareDateTime(const DateTime& a, const DateTime& b) {
  int byDate = compareDate(a, b);
  if (byDate != 0) return byDate;
  auto isMidnight = [](const DateTime& v) {
    return v.hour == 0 && v.minute == 0 && v.second == 0;
  };
  // A missing time equals midnight and comes before any later time: against 00:00:00 the result is
  // 0, against 00:00:01 it is -1.
  if (!a.hasTime()) return (b.hasTime() && !isMidnight(b)) ? -1 : 0;
  if (!b.hasTime()) return isMidnight(a) ? 0 : 1;
  if (a.hour != b.hour) return a.hour < b.hour ? -1 : 1;
  if (a.minute != b.minute) return a.minute < b.minute ? -1 : 1;
  if (a.second != b.second) return a.second < b.second ? -1 : 1;
  return 0;
}

int compare(const DateTime& a, const DateTime& b, bool withTime) {
  return withTime ? compareDateTime(a, b) : compareDate(a, b);
}

// ---- durations -----------------------------------------------------------------------------

std::string formatDuration(int64_t seconds, bool wholeUnits) {
  // Seconds stand alone up to 99; 100 already reads "1 minute, 40 seconds".
  if (seconds < 100) return printf32("%lld seconds", seconds);
  if (seconds < 3600) {
    int64_t minutes = seconds / 60;
    int64_t rest = seconds % 60;
    if (rest == 0 && wholeUnits) return unitSingle(minutes, "minute");
    return unitPair(minutes, "minute", rest, "second", false);
  }
  int64_t minutes = seconds / 60;
  if (minutes < 1440) {
    int64_t hours = minutes / 60;
    int64_t rest = minutes % 60;
    // The seconds are dropped before this test, so with wholeUnits 3659 seconds also read "1
    // hour".
    if (rest == 0 && wholeUnits) return unitSingle(hours, "hour");
    return unitPair(hours, "hour", rest, "minute", false);
  }
  int64_t days = minutes / 1440;
  int64_t hours = minutes / 60 % 24;
  if (hours == 0 && wholeUnits) return unitSingle(days, "day");
  return unitPair(days, "day", hours, "hour", false);
}

std::string formatMilliseconds(int64_t milliseconds) {
  if (milliseconds < 1000) return unitSingle(milliseconds, "millisecond");
  // One decimal is shown below 100 seconds, so 1500 gives "1.5 seconds". From 100000 on, whole
  // seconds are split into two units.
  if (milliseconds < 100000) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.1f seconds", double(milliseconds) * 0.001);
    return buffer;
  }
  int64_t seconds = milliseconds / 1000;
  if (seconds < 3600) return unitPair(seconds / 60, "minute", seconds % 60, "second", true);
  int64_t minutes = seconds / 60;
  if (minutes < 1440) return unitPair(minutes / 60, "hour", minutes % 60, "minute", true);
  return unitPair(minutes / 1440, "day", minutes / 60 % 24, "hour", true);
}

// ---- time zones ----------------------------------------------------------------------------

int32_t offsetFromTimeZoneRules(const TimeZoneRules& rules, int32_t year, int32_t month,
                                int32_t day) {
  // Without both transitions there is no daylight period, and the base bias alone applies.
  if (rules.daylightDate.month == 0 || rules.standardDate.month == 0) return -rules.bias;
  // Month * 100 + day gives keys that sort in calendar order: 10 March is 310 and 3 November is
  // 1103. Transitions are resolved to whole days.
  int32_t daylightStart = rules.daylightDate.month * 100 + transitionDay(rules.daylightDate, year);
  int32_t standardStart = rules.standardDate.month * 100 + transitionDay(rules.standardDate, year);
  int32_t moment = month * 100 + day;
  bool daylight = daylightStart <= standardStart
                      ? (moment >= daylightStart && moment < standardStart)
                      // Southern hemisphere: daylight time spans the turn of the year.
                      : (moment >= daylightStart || moment < standardStart);
  // The bias leads from local time to UTC, hence the minus sign. A bias of 300 with a daylight
  // bias of -60 gives -240 in daylight time.
  return daylight ? -(rules.bias + rules.daylightBias) : -(rules.bias + rules.standardBias);
}

#ifndef _WIN32
namespace datetime_system {

namespace {
SystemTime fromTm(const std::tm& t) {
  SystemTime s;
  s.year = uint16_t(t.tm_year + 1900);
  s.month = uint16_t(t.tm_mon + 1);
  s.dayOfWeek = uint16_t(t.tm_wday);
  s.day = uint16_t(t.tm_mday);
  s.hour = uint16_t(t.tm_hour);
  s.minute = uint16_t(t.tm_min);
  // The C library may report a leap second as 60, which hasTime would reject.
  s.second = uint16_t(t.tm_sec > 59 ? 59 : t.tm_sec);
  return s;
}
}  // namespace

SystemTime nowLocal() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return fromTm(t);
}

SystemTime nowUtc() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  return fromTm(t);
}

int32_t localOffsetMinutes(const DateTime& moment, bool valid) {
  std::tm t{};
  // An empty date, or one before 1900, gets the offset in force now.
  if (valid && moment.year >= 1900) {
    t.tm_year = moment.year - 1900;
    t.tm_mon = moment.month - 1;
    t.tm_mday = moment.day;
    t.tm_hour = moment.hour;
    t.tm_min = moment.minute;
    t.tm_sec = moment.second;
    // -1 lets mktime find out whether daylight time applies at that date; it also fills in
    // tm_gmtoff, which is read below.
    t.tm_isdst = -1;
    if (std::mktime(&t) == std::time_t(-1)) return 0;
  } else {
    std::time_t now = std::time(nullptr);
    localtime_r(&now, &t);
  }
  // tm_gmtoff counts seconds east of UTC, so the sign already fits: 19800 gives 330 minutes.
  return int32_t(t.tm_gmtoff / 60);
}

}  // namespace datetime_system
#endif

}  // namespace rp
