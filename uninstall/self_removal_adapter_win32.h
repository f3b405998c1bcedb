#pragma once
// Bridge to the deferred-deletion module (pending renames, conditional deletions, self-removal).
#include <set>
#include <string>

namespace rp {
struct UninstallState;
namespace deferred {
// Removes pending moves and deletions that name files this run deleted (lower-cased paths).
void CleanPendingRenames(const std::set<std::wstring>& deletedFiles);
// Conditional deletion rules of the uninstall phase; rules that did their work leave the list.
void ApplyUninstallDeletionRules(UninstallState& state);
// Writes and starts "delunins.bat", which deletes the program once it has exited.
void StartSelfRemoval();
}  // namespace deferred
}  // namespace rp
