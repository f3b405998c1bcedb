/*
 * Maps the option names a project file may use to single bits in one of three 32-bit flag words.
 * The code holds only this constant table: an entry gives a name, the word it belongs to and the
 * bit within that word, and applying the bit to a setting is left to the caller. The constants
 * come from the configuration record's header, so the names here and the stored format share one
 * definition of each bit.
 */
#include "builder/product_flags.h"

#include "payload/configuration_record.h"

namespace rp::builder {

// The table is a function-local static: it is built on the first call, which C++ makes safe when
// several threads arrive at once, and it lives until the program ends. Callers get a reference to
// the same constant vector each time, so pointers to its entries stay valid and nothing needs to
// be copied or freed.
const std::vector<NamedFlag>& namedFlags() {
  // The word and the constant's namespace must agree in every entry: Flags with flags, FlagsHigh
  // with flags_high, Flags2 with flags2. A bit means nothing without its word, since the same
  // value is used in more than one: 0x20 is kFlagCompressed in the first word and
  // kFlag2UninstallerImage in ProductFlags2. Bits of the high word are given relative to that
  // word, so 0x1 there is 0x100000000 in the 64-bit productFlags. Nothing here checks for a
  // repeated name or bit, so a new entry must be compared with the existing ones.
  static const std::vector<NamedFlag> table = {
      // flags (low word of ProductFlags)
      {"mustUninstallFirst", FlagWord::Flags, flags::kUninstallPreviousFirst},
      {"uninstallerStartMenuShortcut", FlagWord::Flags, flags::kUninstallerStartMenuShortcut},
      {"uninstallSupport", FlagWord::Flags, flags::kUninstallSupport},
      {"greetingInAutomaticMode", FlagWord::Flags, flags::kGreetingInAutomaticMode},
      {"askBeforeRemovingFonts", FlagWord::Flags, flags::kAskBeforeRemovingFonts},
      {"alwaysWriteInstallLog", FlagWord::Flags, flags::kAlwaysWriteInstallLog},
      {"chooseFolder", FlagWord::Flags, flags::kChooseDestination},
      {"singleInstaller", FlagWord::Flags, flags::kSingleInstaller},
      {"removeInstallFolderOnUninstall", FlagWord::Flags, flags::kDeleteInstallFolderTree},
      {"replaceAtRestart", FlagWord::Flags, flags::kReplaceLockedAtRestart},
      {"addToPathEnabled", FlagWord::Flags, flags::kAddToPath},
      {"installBackgroundBitmap", FlagWord::Flags, flags::kWriteBackgroundBitmap},
      {"askBeforeRemovingSharedFiles", FlagWord::Flags, flags::kAskBeforeRemovingSharedFiles},
      {"verifyWrittenFiles", FlagWord::Flags, flags::kVerifyWrittenFiles},
      {"hidePreInstallBatch", FlagWord::Flags, flags::kHidePreInstallationBatch},
      {"hideUninstallBatchBefore", FlagWord::Flags, flags::kHideUninstallBatch1},
      {"hideUninstallBatchAfter", FlagWord::Flags, flags::kHideUninstallBatch2},
      {"noConfirmation", FlagWord::Flags, flags::kNoConfirmationQuestion},
      {"noBackgroundWindow", FlagWord::Flags, flags::kNoBackgroundWindow},
      {"confirmFolder", FlagWord::Flags, flags::kConfirmDestination},
      // flags-high (high word of ProductFlags)
      {"uninstallerDesktopShortcut", FlagWord::FlagsHigh, flags_high::kUninstallerDesktopShortcut},
      {"chooseStartMenuFolder", FlagWord::FlagsHigh, flags_high::kChooseStartMenu},
      {"errorsInAutomaticMode", FlagWord::FlagsHigh, flags_high::kErrorBoxesInAutomaticMode},
      {"compareVersions", FlagWord::FlagsHigh, flags_high::kCompareVersions},
      {"noNetworkFolder", FlagWord::FlagsHigh, flags_high::kNoNetworkInstallFolder},
      {"uninstallerShortcutInUninstallFolder", FlagWord::FlagsHigh, flags_high::kUninstallerShortcutInUninstallFolder},
      {"maximisedBackground", FlagWord::FlagsHigh, flags_high::kMaximisedBackground},
      {"askRestartInAutomaticMode", FlagWord::FlagsHigh, flags_high::kAskRestartInAutomaticMode},
      {"skipGreeting", FlagWord::FlagsHigh, flags_high::kSkipGreeting},
      {"askBeforeUpgrade", FlagWord::FlagsHigh, flags_high::kAskBeforeUpgrade},
      {"installReadmeFiles", FlagWord::FlagsHigh, flags_high::kWriteReadmeFiles},
      {"installLicenceFiles", FlagWord::FlagsHigh, flags_high::kWriteLicenceFiles},
      {"hideFileNames", FlagWord::FlagsHigh, flags_high::kHideFileNames},
      {"grantFolderRights", FlagWord::FlagsHigh, flags_high::kGrantInstallFolderRights},
      {"progressWindow", FlagWord::FlagsHigh, flags_high::kShowProgressWindow},
      {"keepInstallLog", FlagWord::FlagsHigh, flags_high::kKeepInstallLog},
      {"noRemovableFolder", FlagWord::FlagsHigh, flags_high::kNoRemovableInstallFolder},
      {"noUninstallWhenPortable", FlagWord::FlagsHigh, flags_high::kNoUninstallWhenPortable},
      {"offerInstallLog", FlagWord::FlagsHigh, flags_high::kSummaryPage},
      {"desktopFolderFromProductName", FlagWord::FlagsHigh, flags_high::kDesktopFolderDefaultsToProduct},
      {"installLogShortcut", FlagWord::FlagsHigh, flags_high::kInstallLogStartMenuShortcut},
      {"hideUpgradeBatch", FlagWord::FlagsHigh, flags_high::kHideUpgradeBatch},
      {"hideReinstallBatch", FlagWord::FlagsHigh, flags_high::kHideReinstallBatch},
      {"grantSharedFolderRights", FlagWord::FlagsHigh, flags_high::kGrantSharedFolderRights},
      // ProductFlags2
      {"reinstallBatchSameVersionOnly", FlagWord::Flags2, flags2::kReinstallBatchSameVersionOnly},
      {"restorePoint", FlagWord::Flags2, flags2::kRestorePoint},
      {"logPreInstallBatch", FlagWord::Flags2, flags2::kNamedPreInstallationBatch},
      {"logUpgradeBatch", FlagWord::Flags2, flags2::kNamedUpgradeBatch},
      {"logReinstallBatch", FlagWord::Flags2, flags2::kNamedReinstallBatch},
      {"buttonPictures", FlagWord::Flags2, flags2::kButtonPictures},
      {"noStartMenuWhenPortable", FlagWord::Flags2, flags2::kNoStartMenuPageWhenPortable},
      {"recordInstallFolderValue", FlagWord::Flags2, flags2::kRecordInstallFolderValue},
      {"asciiFolderOnly", FlagWord::Flags2, flags2::kAsciiInstallFolder},
      {"uninstallCompletionMessage", FlagWord::Flags2, flags2::kUninstallCompletionMessage},
  };
  // Names are part of the project file format, so changing one changes what project files must
  // say, while reordering entries alters only the order in which callers see them.
  return table;
}

}  // namespace rp::builder
