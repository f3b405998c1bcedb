#pragma once
// The install run: from the first archive file to the end of the process.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rp {

// Called by the start-up sequence after the Reinstall batch. Ends the process (exit code 1).
[[noreturn]] void RunInstall();

// Tells "Install.log" about the run: its folder, the header's texts and the product flags. The
// start-up sequence calls it once the folders are settled, so that a crash from then on leaves
// its block in the log; the end of the run calls it again for the flags the run changed.
void prepareInstallLog();

// Bytes the installation needs on the drive with this letter: the image size, every file of the
// size table rounded up to whole clusters, and the configured extra space.
uint64_t SpaceNeeded(char16_t driveLetter);
// The rule itself, for a known cluster size.
uint64_t spaceNeededFor(uint64_t imageSize, const int32_t* fileSizes, size_t count, uint64_t clusterSize,
                        uint64_t extraSpace);

// Status line (language string N) and percentage of the progress window; a configured pause
// waits until that many milliseconds have passed since the last status change (not in
// automatic mode).
void SetStatusText(int languageStringNumber);
void SetProgress(int percent);
void pauseStep();

// The conditional deletion rules of the configuration for the install phase.
void applyInstallFileDeletionRules();

// The names of readme and licence files written into the install folder: "readme.txt" when the
// single written text is also the last of its list, else "readme1.txt", "readme2.txt" ...
// `texts` are the configured texts (empty ones are skipped and not counted).
struct DocumentFile {
  size_t index;          // position in the list
  const char* base;      // "readme" or "eula"
  int number;            // 0 for the plain name
};
std::vector<DocumentFile> documentFileNames(const std::vector<std::string>& texts, const char* base);

// "Installer Background.bmp": the configuration's packed bitmap (info header, colour table,
// pixels) behind the 14-byte file header ("BM", file size, two zero words, pixel data offset).
std::string bitmapFileBytes(const std::string& packedBitmap);

}  // namespace rp
