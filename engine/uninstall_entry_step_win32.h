#pragma once
// The uninstall entry of the install run: the product's key under
// "Software\Microsoft\Windows\CurrentVersion\Uninstall".
namespace rp {

// "product.ico" in the uninstall folder (recorded for removal); before "Uninstall.DAT" is written.
void writeProductIcon();
// Writes the uninstall entry of this installation; true when it was written whole.
bool writeUninstallEntry();

}  // namespace rp
