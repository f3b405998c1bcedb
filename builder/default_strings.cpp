#include "builder/default_strings.h"

namespace rp::builder {

namespace {

// Texts shown as the installer and the uninstaller use them. Placeholders: <product>,
// <description>, <os> (every text); <file> in 77; <a>...</a> marks the link in 105.
const std::map<int, std::string> kStrings = {
    {0, "<product> Setup"},
    {1, "Welcome to the installation of <product>.\r\n\r\nThis wizard copies <product> to your "
        "computer. Close other programs before you continue.\r\n\r\nContinue to install it, or "
        "cancel to leave the installation."},
    {2, "Confirm installation"},
    {3, "<product> will be installed for the first time into this folder:"},
    {4, "This version of <product> is already installed in this folder:"},
    {5, "An older version of <product> is installed and will be upgraded in this folder:"},
    {6, "A newer version of <product> is installed and will be replaced by this older one in this "
        "folder:"},
    {7, "Do you want to continue?"},
    {8, "Copying files..."},
    {9, "A previous version of <product> must be removed before this version can be installed."},
    {10, "Some items could not be removed:\r\n\r\n%s"},
    {11, "Choose the folder into which <product> will be installed."},
    {12, "<product> needs %s, which is not installed on this computer."},
    {13, "This installer is damaged and cannot continue. The file was probably changed or "
         "incompletely downloaded.\r\n\r\nDelete it, download it again and retry. If the problem "
         "remains, check the computer for viruses.\r\n\r\nError code: %d"},
    {14, "The folder is not valid:\r\n%s"},
    {15, "<product> Uninstall"},
    {16, "Drive %s: does not exist."},
    {17, "Please choose a folder, not the root of a drive."},
    {18, "Please choose a folder inside %s, not the folder itself."},
    {19, "Only %s are free, but the installation needs %s on drive %s:.\r\n\r\nContinue anyway?"},
    {20, "<product> Setup"},
    {21, "Error"},
    {22, "The folder %s already exists. Install <product> into it?"},
    {23, "The folder %s will be created. Continue?"},
    {24, "Installation folder"},
    {25, "The folder could not be created:"},
    {26, "Preparing the uninstaller..."},
    {27, "Password:"},
    {28, "Do you really want to cancel the installation?"},
    {29, "Reading installation data..."},
    {30, "The folder name may only contain letters, digits and other characters of the English "
         "alphabet. Please choose another folder."},
    {31, "Could not write"},
    {32, "Writing registry entries..."},
    {33, "Uninstall <product>"},
    {34, "<product> has been removed from your computer."},
    {35, "Remove shared file"},
    {36, "Finishing the installation..."},
    {37, "The computer must be restarted to complete the installation of <product>. Restart "
         "now?"},
    {38, "%s"},
    {39, "Please wait while <product> is being installed."},
    {40, "The installation of <product> did not complete without errors. The details are in "
         "the log:\r\n%s\r\n\r\nDo you want to read the log now?"},
    {41, "Installation incomplete"},
    {42, "<product> has been installed successfully."},
    {43, "Installation complete"},
    {44, "Licence agreement"},
    {45, "I &agree"},
    {46, "I &do not agree"},
    {47, "Please read the following licence agreement. You must accept it to install "
         "<product>."},
    {48, "&Next >"},
    {49, "Cancel"},
    {50, "Information"},
    {51, "Please read the following information before you continue."},
    {52, "&Browse..."},
    {53, "Do you want to remove <product> and all of its components from your computer?"},
    {54, "Installing"},
    {55, "<product> Uninstall"},
    {56, "The font %s is no longer needed by <product>. Remove it?"},
    {57, "Remove font"},
    {58, "Could not remove"},
    {59, "The shared file\r\n%s\r\nis no longer used by any program. Remove it?"},
    {61, "<product> cannot be installed on %s."},
    {62, "Checking installation data..."},
    {63, ""},
    {64, ""},
    {65, "<product> Setup"},
    {66, "Please choose a folder on a local drive, not on a network drive."},
    {67, "Removing fonts..."},
    {68, "Removing files..."},
    {69, "Removing registry entries..."},
    {70, "Removing file associations..."},
    {71, "Please wait while <product> is being removed."},
    {72, "An older version of <product> is installed. Do you want to upgrade it?"},
    {73, "The folder %s cannot be written to. Please choose another folder."},
    {74, "The computer must be restarted to complete the removal of <product>. Restart now?"},
    {75, "Password"},
    {76, "This installation is protected by a password. Please enter it to continue."},
    {77, "Registering <file>..."},
    {78, "Creating shortcuts..."},
    {79, "&Yes"},
    {80, "&No"},
    {81, "This installation can only be used on %d-bit Windows."},
    {82, "Please choose the language of the installation:"},
    {83, "Open the readme file"},
    {84, "Start <product>"},
    {85, "Show the installation log"},
    {86, "<product> installation log"},
    {87, "Open the second document"},
    {88, "Choose the Start menu folder for the shortcuts of <product>."},
    {89, "Start menu folder"},
    {90, "&Install"},
    {91, "Another installation is already running. Please wait until it has finished, then try "
         "again."},
    {92, "Space required:"},
    {93, "Space available:"},
    {94, "Language"},
    {95, "&Finish"},
    {96, "Drive %s: cannot be used for the installation. Please choose a folder on another "
         "drive."},
    {97, "Creating a restore point..."},
    {98, "The installation has been cancelled."},
    {99, "%s is running. Please close it, then click Retry."},
    {100, "&Retry"},
    {101, "The removal has been cancelled."},
    {102, "The password is not correct."},
    {103, "Welcome"},
    {104, "&Uninstall"},
    {105, "Visit the <a>product's web site</a>."},
    {106, "A newer version of <product> is installed. Versions older than %s cannot be installed "
          "over it."},
    {107, "%s is running. Please close it, then click Retry to continue the removal."},
    {108, "Removing installer packages..."},
    {109, "Before you remove <product>: if something does not work, help is available."},
    {110, "Get help"},
    {111, "Cancelled"},
    {112, "<product> needs version %s or newer of %s."},
    {113, "Preparing the installation..."},
    {114, ""},
};

// Covers the string numbers whose default text takes printf arguments, in the form that
// conversionsIn returns. Text 19 takes the free space, the needed space and the drive, so its
// entry is "%s%s%s". A text in kStrings that gains, loses or reorders a conversion needs its entry
// here changed too, because the compiler does not compare the maps.
const std::map<int, std::string> kConversions = {
    {10, "%s"}, {12, "%s"}, {13, "%d"}, {14, "%s"}, {16, "%s"}, {18, "%s"}, {19, "%s%s%s"},
    {22, "%s"}, {23, "%s"}, {38, "%s"}, {40, "%s"}, {56, "%s"}, {59, "%s"}, {61, "%s"},
    {73, "%s"}, {81, "%d"}, {96, "%s"}, {99, "%s"}, {106, "%s"}, {107, "%s"}, {112, "%s%s"},
};

}  // namespace

// Hands out the table itself, not a copy. The map is filled during start-up, so a static object in
// another source file must not call this from its own initialiser: the order between source files
// is not fixed.
const std::map<int, std::string>& defaultEnglishStrings() { return kStrings; }

// The map is sorted by number, so its last key is the highest: 114, which gives 115. Using size()
// would give 114, because number 60 has no entry. The empty text under 114 still counts, and
// taking it out would lower the result. The map must hold at least one entry for rbegin() to be
// usable.
int defaultStringCount() { return kStrings.rbegin()->first + 1; }

std::string expectedConversions(int number) {
  auto it = kConversions.find(number);
  // An unlisted number gives an empty string, even one beyond the table, so a text for it passes a
  // comparison only if it holds no conversion.
  return it == kConversions.end() ? std::string() : it->second;
}

// Walks the text once and reduces a conversion to its percent sign and final letter, so that
// "%-10s" and "%s" compare as equal while "%d" and "%s" do not. A literal percent sign has to be
// doubled: in "100% done" the space counts as a flag and the "d" as the letter, giving "%d".
std::string conversionsIn(const std::string& text) {
  std::string found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    std::size_t j = i + 1;
    if (j < text.size() && text[j] == '%') {
      // Steps onto the second percent sign so that the loop's own increment passes both. Otherwise
      // "%%s" would be read again from its second sign and reported as "%s".
      i = j;
      continue;
    }
    // flags, width, precision and length modifiers
    while (j < text.size() && std::string("-+ #0123456789.*lhwIL").find(text[j]) != std::string::npos) ++j;
    if (j < text.size()) {
      found += '%';
      found += text[j];
    } else {
      // The text ended before a conversion letter, as in "50%" or "%5". The lone percent sign
      // keeps this visible, since it equals neither an entry in kConversions nor the empty string.
      found += '%';
    }
    i = j;
  }
  return found;
}

}  // namespace rp::builder
