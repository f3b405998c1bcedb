#pragma once
// Numbers of the corrupt-installer error (shown as "Error code: %d"). Every reader of the payload
// reports damage with one of these; the start-up path turns it into corruptInstaller(code).
namespace rp::corrupt {
inline constexpr int kNone = 0;
inline constexpr int kNegativeDataSize = 5;             // file writer given a negative size
inline constexpr int kNoRawData = 9;                    // ".setup" has raw-data offset 0
inline constexpr int kCannotSeekSection = 10;           // file cannot be positioned at the raw data
inline constexpr int kStatusPause = 19;                 // status pause above 9,999 ms
inline constexpr int kMagic = 20;                       // wrong magic (or header too short for it)
inline constexpr int kConfigurationBlockSize = 22;      // block size outside 1..0x31FFFFF or past the section
inline constexpr int kLicenceCount = 24;
inline constexpr int kConfigurationChecksum = 25;
inline constexpr int kReadmeCount = 26;
inline constexpr int kFileCount = 27;
inline constexpr int kFileSizeTable = 28;
inline constexpr int kArchiveSize = 29;
inline constexpr int kLanguageCount = 30;
inline constexpr int kStringCount = 31;
inline constexpr int kEndMarker = 32;
inline constexpr int kSelfCheckRead = 35;
inline constexpr int kAssociationCount = 36;
inline constexpr int kUninstallValueCount = 37;
inline constexpr int kFileDeletionList = 38;
inline constexpr int kPercentValue = 39;                // BitmapSize outside 0..100
inline constexpr int kStubChecksum = 40;
inline constexpr int kAutoCloseList = 41;
inline constexpr int kTrailingBytesRead = 42;           // bytes behind the section (uninstaller image)
inline constexpr int kLfanew = 43;
inline constexpr int kSectionCount = 44;
inline constexpr int kPayloadSize = 45;
inline constexpr int kArchiveRegionSize = 46;
inline constexpr int kInflate = 47;
inline constexpr int kShortcutCount = 48;
inline constexpr int kArchiveChecksum = 55;
inline constexpr int kBlockDecode = 60;
inline constexpr int kBlockLength = 61;
inline constexpr int kBlockChecksum = 62;
inline constexpr int kBlockPastRegion = 63;
inline constexpr int kEmptyFileName = 70;
inline constexpr int kFileSizeNegative = 71;
inline constexpr int kFileSizeTooLarge = 72;
inline constexpr int kAppletWithoutName = 78;
inline constexpr int kAppletWithoutClass = 79;
inline constexpr int kArchiveNotConsumed = 80;
inline constexpr int kRecordStreamNotConsumed = 83;
inline constexpr int kInvalidDateRule = 65;
inline constexpr int kFirewallLine = 90;
inline constexpr int kDataChecksum = 100;
inline constexpr int kFileKind = 110;
inline constexpr int kUninstallValueType = 200;
}  // namespace rp::corrupt
