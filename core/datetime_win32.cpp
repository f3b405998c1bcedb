// System clock and time-zone hooks of DateTime on Windows.
#include <windows.h>

#include "core/datetime.h"

namespace rp::datetime_system {

namespace {

SystemTime fromWin32(const SYSTEMTIME& t) {
  SystemTime s;
  s.year = t.wYear;
  s.month = t.wMonth;
  s.dayOfWeek = t.wDayOfWeek;
  s.day = t.wDay;
  s.hour = t.wHour;
  s.minute = t.wMinute;
  s.second = t.wSecond;
  s.milliseconds = t.wMilliseconds;
  return s;
}

TimeZoneRules rulesOf(const TIME_ZONE_INFORMATION& zone) {
  TimeZoneRules rules;
  rules.bias = zone.Bias;
  rules.standardBias = zone.StandardBias;
  rules.daylightBias = zone.DaylightBias;
  rules.standardDate = fromWin32(zone.StandardDate);
  rules.daylightDate = fromWin32(zone.DaylightDate);
  return rules;
}

using ZoneForYearFunction = BOOL(WINAPI*)(USHORT, PDYNAMIC_TIME_ZONE_INFORMATION,
                                          LPTIME_ZONE_INFORMATION);

// Looked up once: systems before Vista do not have per-year rules.
ZoneForYearFunction zoneForYear() {
  // The static initialiser runs on the first call and its result is kept, null included. A null
  // pointer sends localOffsetMinutes to the current zone information.
  static ZoneForYearFunction function = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<ZoneForYearFunction>(reinterpret_cast<void*>(
                        GetProcAddress(kernel, "GetTimeZoneInformationForYear")))
                  : nullptr;
  }();
  return function;
}

}  // namespace

SystemTime nowLocal() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return fromWin32(t);
}

SystemTime nowUtc() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  return fromWin32(t);
}

int32_t localOffsetMinutes(const DateTime& moment, bool valid) {
  int32_t year = moment.year;
  int32_t month = moment.month;
  int32_t day = moment.day;
  // The fields of an invalid moment are not usable, so today's local date selects the rules.
  if (!valid) {
    SystemTime now = nowLocal();
    year = now.year;
    month = now.month;
    day = now.day;
  }
  ZoneForYearFunction forYear = zoneForYear();
  // The system call takes the year as a 16-bit number; a larger one would wrap in the cast, 65537
  // becoming 1.
  if (forYear && year >= 1 && year <= 0xFFFF) {
    TIME_ZONE_INFORMATION zone{};
    // The null argument selects the current time zone. If the call fails, control goes on to the
    // fallback below.
    if (forYear(USHORT(year), nullptr, &zone))
      return offsetFromTimeZoneRules(rulesOf(zone), year, month, day);
  }
  TIME_ZONE_INFORMATION zone{};
  // The fallback ignores the given date: the state returned tells whether daylight time is in
  // force now.
  DWORD state = GetTimeZoneInformation(&zone);
  if (state == TIME_ZONE_ID_INVALID) return 0;
  // A bias of 300 with a daylight bias of -60 gives -240.
  if (state == TIME_ZONE_ID_DAYLIGHT) return -(zone.Bias + zone.DaylightBias);
  // The standard bias counts only in zones that have a transition to standard time.
  if (zone.StandardDate.wMonth != 0) return -(zone.Bias + zone.StandardBias);
  return -zone.Bias;
}

}  // namespace rp::datetime_system
