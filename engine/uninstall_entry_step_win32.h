#pragma once
// The uninstall entry of the install run: the product's key under
// "Software\Microsoft\Windows\CurrentVersion\Uninstall".
namespace rp {

// Writes the uninstall entry of this installation.
void writeUninstallEntry();

}  // namespace rp
