// Placeholders and percent-encoding of the notification addresses.
#include <gtest/gtest.h>

#include "net/notification_url.h"

namespace rp {
namespace {

TEST(NotificationUrl, PercentEncodingOfEveryByte) {
  // These bytes must come through unchanged. It is a fixed list, so a change to the encoder's set
  // has to be made here as well.
  const std::string kept = "-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz$,`{}";
  for (int b = 0; b < 256; ++b) {
    // Built with a length, so byte 0 is tested as a one-byte string instead of an empty one.
    const std::string one(1, char(b));
    // Room for the percent sign, two hex digits and the terminating null.
    char encoded[4];
    std::snprintf(encoded, sizeof encoded, "%%%02X", b);
    const bool keep = kept.find(char(b)) != std::string::npos;
    EXPECT_EQ(percentEncode(one), keep ? one : std::string(encoded)) << b;
  }
}

TEST(NotificationUrl, PlaceholdersIgnoringCaseAfterTrimming) {
  NotificationPlaceholders v;
  v.version = "4.5 (beta+1)";
  // Placed in the address as a decimal number, so 0x10 appears as 16.
  v.osCode = 0x10;
  v.osMajor = 10;
  v.osMinor = 0;
  v.osName = "Windows 10/11";
  EXPECT_EQ(expandNotificationUrl("  http://h.example/n?v=%version%&os=%OS%&maj=%OSMajor%&min=%osminor%&name=%OSNAME%\r\n", v),
            "http://h.example/n?v=4.5%20%28beta%2B1%29&os=16&maj=10&min=0&name=Windows%2010%2F11");
  // Two placeholders side by side are both replaced, while an unknown name and a stray percent
  // sign stay as written.
  EXPECT_EQ(expandNotificationUrl("http://h/%VERSION%%Version%%unknown%%", v),
            "http://h/4.5%20%28beta%2B1%294.5%20%28beta%2B1%29%unknown%%");
  EXPECT_EQ(expandNotificationUrl(" \t ", v), "");
}

}  // namespace
}  // namespace rp
