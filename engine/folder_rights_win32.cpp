/*
 * Gives the Everyone group full access to a folder by merging one inheritable entry into its
 * existing access list. grantFolderRights is the logging wrapper: it runs grantEveryoneFullAccess
 * under the crash guard and turns the returned system error number into the end of the log line.
 */
#include "engine/folder_rights_win32.h"

#include <windows.h>
#include <aclapi.h>

#include <cstdio>

#include "core/crash_guard_win32.h"
#include "core/file.h"
#include "records/install_log.h"
#include "core/text.h"

namespace rp {

uint32_t grantEveryoneFullAccess(const std::u16string& folder) {
  const DWORD attributes = GetFileAttributesW(asWide(folder));
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_PATH_NOT_FOUND;
  // Only these three bits are dropped: 0x17 (directory, system, hidden, read-only) becomes 0x10. A
  // failure here is ignored and the grant goes on.
  SetFileAttributesW(asWide(folder), attributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

  BYTE sidBuffer[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sidBuffer;
  if (!CreateWellKnownSid(WinWorldSid, nullptr, sidBuffer, &sidSize)) return GetLastError();
  // Points into descriptor, so it is not freed itself, and descriptor must stay allocated until
  // the new list has been built.
  PACL oldAcl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::u16string path = folder;
  DWORD status = GetNamedSecurityInfoW(asWide(path), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       &oldAcl, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) return status;
  EXPLICIT_ACCESSW access = {};
  access.grfAccessPermissions = FILE_ALL_ACCESS;  // the specific rights: a generic mask is not mapped on the folder itself
  // Adds to the rights the group already has; entries of other accounts stay in the merged list.
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sidBuffer);
  PACL newAcl = nullptr;
  status = SetEntriesInAclW(1, &access, oldAcl, &newAcl);
  if (status == ERROR_SUCCESS)
    status = SetNamedSecurityInfoW(asWide(path), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, newAcl,
                                   nullptr);
  if (newAcl) LocalFree(newAcl);
  if (descriptor) LocalFree(descriptor);
  return status;
}

void grantFolderRights(const std::u16string& folder) {
  logText(u"Granting rights to directory \"" + folder + u"\"...");
  uint32_t result = kFolderRightsCrashed;
  if (!runGuarded("folder rights", [&] { result = grantEveryoneFullAccess(folder); })) result = kFolderRightsCrashed;
  if (result == 0) {
    logText("OK\r\n");
    return;
  }
  char code[32];
  // Printed signed, so the crash value 0x8000FFFF appears as -2147418113.
  std::snprintf(code, sizeof code, "%d", static_cast<int>(result));
  logText(std::string("FAILED code ") + code + ": " + systemErrorText(result) + "\r\n\r\n");
}


}  // namespace rp
