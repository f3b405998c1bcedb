#pragma once
// The registry work of the install run: the product's own key below "Software", the configured
// registry entry lines, and the registry merge file handed to the system's registry editor.
// The entry text goes whole to "[Registry2]" of "Uninstall.DAT" for the uninstaller.
#include <cstdint>
#include <string>
#include <string_view>

namespace rp {

// True in a portable installation with ProductFlags2 0x8000: the product key and the entry lines
// are then neither made nor recorded, so that the uninstaller leaves the machine's own keys and
// values of those names alone.
bool registryEntriesSkipped();
// The product key and the entry lines (skipped together when registryEntriesSkipped()).
void writeRegistryEntries();
// The merge file: written to a temporary ".reg" file and imported by "regedit /s".
void mergeRegistryFile();

// One entry line applied as the install run applies it; failures go to the failure summary.
// `viewBits` is kRegistryView64 for a 64-bit installation, else 0.
void applyRegistryEntryLine(std::u16string_view line, uint32_t viewBits);

}  // namespace rp
