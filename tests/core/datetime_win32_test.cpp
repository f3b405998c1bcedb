// Local offsets against the system's own conversion of UTC to local time.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/datetime.h"

namespace rp {
namespace {

// Minutes that the system adds to the given UTC moment to get local time.
int systemOffsetAt(WORD year, WORD month, WORD day, WORD hour) {
  SYSTEMTIME utc{};
  utc.wYear = year;
  utc.wMonth = month;
  utc.wDay = day;
  utc.wHour = hour;
  SYSTEMTIME local{};
  EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
  FILETIME a, b;
  SystemTimeToFileTime(&utc, &a);
  SystemTimeToFileTime(&local, &b);
  ULARGE_INTEGER ua{{a.dwLowDateTime, a.dwHighDateTime}};
  ULARGE_INTEGER ub{{b.dwLowDateTime, b.dwHighDateTime}};
  return int((int64_t(ub.QuadPart) - int64_t(ua.QuadPart)) / 600000000LL);
}

TEST(DateTimeOnSystem, LocalOffsetMatchesTheSystemInWinterAndSummer) {
  // Mid-month days at noon are far from any transition in either hemisphere.
  for (WORD month : {1, 4, 7, 10}) {
    DateTime value;
    value.setDate(2024, month, 15);
    value.setTime(12, 0, 0);
    EXPECT_EQ(value.localOffsetMinutes(), systemOffsetAt(2024, month, 15, 12)) << month;
  }
}

TEST(DateTimeOnSystem, NowAndFileTimes) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER u{{now.dwLowDateTime, now.dwHighDateTime}};
  DateTime fromFile;
  fromFile.fromFileTime(u.QuadPart);
  DateTime utc;
  utc.setNowUtc();
  int64_t difference = utc.totalSeconds() - fromFile.totalSeconds();
  EXPECT_GE(difference, 0);
  EXPECT_LE(difference, 2);
  EXPECT_LE(fromFile.secondsSinceUtc(), 2);
}

}  // namespace
}  // namespace rp
