#include "builder/product_flags.h"

namespace rp::builder {

const std::vector<NamedFlag>& namedFlags() {
  static const std::vector<NamedFlag> flags = {
      // flags (low word of ProductFlags)
      {"mustUninstallFirst", FlagWord::Flags, 0x1},
      {"uninstallerStartMenuShortcut", FlagWord::Flags, 0x2},
      {"uninstallSupport", FlagWord::Flags, 0x4},
      {"greetingInAutomaticMode", FlagWord::Flags, 0x8},
      {"askBeforeRemovingFonts", FlagWord::Flags, 0x10},
      {"chooseFolder", FlagWord::Flags, 0x80},
      {"singleInstaller", FlagWord::Flags, 0x100},
      {"removeInstallFolderOnUninstall", FlagWord::Flags, 0x400},
      {"replaceAtRestart", FlagWord::Flags, 0x800},
      {"addToPathEnabled", FlagWord::Flags, 0x1000},
      {"installBackgroundBitmap", FlagWord::Flags, 0x8000},
      {"askBeforeRemovingSharedFiles", FlagWord::Flags, 0x20000},
      {"verifyWrittenFiles", FlagWord::Flags, 0x40000},
      {"hidePreInstallBatch", FlagWord::Flags, 0x800000},
      {"hideUninstallBatchBefore", FlagWord::Flags, 0x4000000},
      {"hideUninstallBatchAfter", FlagWord::Flags, 0x8000000},
      {"noConfirmation", FlagWord::Flags, 0x10000000},
      {"noBackgroundWindow", FlagWord::Flags, 0x20000000},
      {"confirmFolder", FlagWord::Flags, 0x80000000},
      // flags-high (high word of ProductFlags)
      {"uninstallerDesktopShortcut", FlagWord::FlagsHigh, 0x2},
      {"chooseStartMenuFolder", FlagWord::FlagsHigh, 0x4},
      {"errorsInAutomaticMode", FlagWord::FlagsHigh, 0x8},
      {"compareVersions", FlagWord::FlagsHigh, 0x10},
      {"noNetworkFolder", FlagWord::FlagsHigh, 0x20},
      {"uninstallerShortcutInUninstallFolder", FlagWord::FlagsHigh, 0x40},
      {"maximisedBackground", FlagWord::FlagsHigh, 0x100},
      {"askRestartInAutomaticMode", FlagWord::FlagsHigh, 0x200},
      {"skipGreeting", FlagWord::FlagsHigh, 0x800},
      {"askBeforeUpgrade", FlagWord::FlagsHigh, 0x1000},
      {"installReadmeFiles", FlagWord::FlagsHigh, 0x4000},
      {"installLicenceFiles", FlagWord::FlagsHigh, 0x8000},
      {"hideFileNames", FlagWord::FlagsHigh, 0x20000},
      {"grantFolderRights", FlagWord::FlagsHigh, 0x40000},
      {"progressWindow", FlagWord::FlagsHigh, 0x80000},
      {"keepInstallLog", FlagWord::FlagsHigh, 0x400000},
      {"noRemovableFolder", FlagWord::FlagsHigh, 0x800000},
      {"noUninstallWhenPortable", FlagWord::FlagsHigh, 0x1000000},
      {"offerInstallLog", FlagWord::FlagsHigh, 0x2000000},
      {"desktopFolderFromProductName", FlagWord::FlagsHigh, 0x4000000},
      {"installLogShortcut", FlagWord::FlagsHigh, 0x8000000},
      {"hideUpgradeBatch", FlagWord::FlagsHigh, 0x10000000},
      {"hideReinstallBatch", FlagWord::FlagsHigh, 0x20000000},
      {"grantSharedFolderRights", FlagWord::FlagsHigh, 0x40000000},
      // ProductFlags2
      {"reinstallBatchSameVersionOnly", FlagWord::Flags2, 0x1},
      {"restorePoint", FlagWord::Flags2, 0x2},
      {"logPreInstallBatch", FlagWord::Flags2, 0x40},
      {"logUpgradeBatch", FlagWord::Flags2, 0x100},
      {"logReinstallBatch", FlagWord::Flags2, 0x200},
      {"buttonPictures", FlagWord::Flags2, 0x400},
      {"noStartMenuWhenPortable", FlagWord::Flags2, 0x800},
      {"recordInstallFolderValue", FlagWord::Flags2, 0x2000},
      {"asciiFolderOnly", FlagWord::Flags2, 0x10000},
      {"uninstallCompletionMessage", FlagWord::Flags2, 0x40000},
  };
  return flags;
}

}  // namespace rp::builder
