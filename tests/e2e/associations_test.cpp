// End to end: file associations of every kind made by a real installer, with the labels' "!"
// forms, the previous owner's backup, and the uninstaller's restore.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/product_round_trip_win32.h"

namespace rp {
namespace {

class AssociationsE2e : public test::ProductRoundTripTest {};

using test::keyExists;
using test::textOf;

const std::vector<std::wstring> kClasses = {L".rpe2ea", L".rpe2eb", L".rpe2ec", L".rpe2ed", L".rpe2ee",
                                            L".rpe2ef", L".rpe2eg", L"RpE2eAssoc.Doc", L"RpE2eAssoc.Viewer",
                                            L"RpE2eAssoc.New", L"RpE2eOther.File", L"RpE2eOld.Owner",
                                            L"RpE2eAssoc.Owner", L"RpE2eAssoc.Klingon", L".rpe2eh",
                                            L".rpe2ei", L"RpE2eOther.Second", L".rpe2ej", L"RpE2eAssoc.Extra"};

void removeClasses() {
  for (const std::wstring& k : kClasses) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, k.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, k.c_str());
  }
}

nlohmann::json association(int kind, const char* extension, const char* label, const char* verb,
                           const char* icon = "", const char* language = "") {
  return {{"kind", kind},
          {"extension", extension},
          {"label", label},
          {"description", std::string("Description of ") + label},
          {"verb", verb},
          {"verbText", std::string("&") + verb},
          {"command", "\"%InstallDir%\\app.exe\" \"%1\""},
          {"language", language},
          {"icon", icon}};
}

TEST_F(AssociationsE2e, EveryKindIsMadeRecordedAndUndoneAndThePreviousOwnerComesBack) {
  removeClasses();
  prepareRoundTrip("RpE2eAssociations");
  const std::wstring backup = L"RpE2eAssociations Backup";
  // Another program's type, which one association reuses through "!", and a previous owner of
  // an extension.
  test::setText(HKEY_CLASSES_ROOT, L".rpe2ed", L"", L"RpE2eOther.File");
  test::setText(HKEY_CLASSES_ROOT, L"RpE2eOther.File", L"", L"Their type");
  test::setText(HKEY_CLASSES_ROOT, L"RpE2eOther.File\\shell", L"", L"edit");
  test::setText(HKEY_CLASSES_ROOT, L"RpE2eOther.File\\shell\\edit\\command", L"", L"their.exe \"%1\"");
  test::setText(HKEY_CLASSES_ROOT, L".rpe2ee", L"", L"RpE2eOld.Owner");
  // The same label in another letter case is no previous owner.
  test::setText(HKEY_CLASSES_ROOT, L".rpe2ea", L"", L"rpe2eassoc.DOC");
  // An extension that is known but has no type, and another program's type whose default verb a
  // kind 1 association through "!" takes over.
  test::setText(HKEY_CLASSES_ROOT, L".rpe2eh", L"Content Type", L"text/plain");
  test::setText(HKEY_CLASSES_ROOT, L".rpe2ei", L"", L"RpE2eOther.Second");
  test::setText(HKEY_CLASSES_ROOT, L"RpE2eOther.Second\\shell", L"", L"edit");
  // An extension of another program's type, which an "Open With" only association joins.
  test::setText(HKEY_CLASSES_ROOT, L".rpe2ej", L"", L"RpE2eOther.Third");

  project->json()["associations"] = nlohmann::json::array({
      association(1, "rpe2ea", "RpE2eAssoc.Doc", "open", "app.exe,0"),
      association(2, ".rpe2eb", "RpE2eAssoc.Viewer", "view"),
      association(0, ".rpe2ec", "!RpE2eAssoc.New", "open"),
      association(0, ".rpe2ed", "!RpE2eNotUsed", "print"),
      association(1, ".rpe2ee", "RpE2eAssoc.Owner", "open"),
      association(1, ".rpe2ef", "", "open"),                      // no label, extension unknown
      association(1, ".rpe2eg", "RpE2eAssoc.Klingon", "open", "", "Klingon"),
      association(1, ".rpe2eh", "", "open"),                      // no label, extension without one
      association(1, ".rpe2ei", "!RpE2eNotUsed", "open"),
      association(2, ".rpe2ej", "RpE2eAssoc.Extra", "view"),
  });
  project->file("app.exe", "program");
  ASSERT_TRUE(installProduct());
  const std::wstring command = L"\"" + folder.wstring() + L"\\app.exe\" \"%1\"";

  // Kind 1: the extension's type, its verb as the default, the icon resolved to the folder.
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L".rpe2ea", L""), L"RpE2eAssoc.Doc");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L".rpe2ea", backup), L"<missing>");
  EXPECT_TRUE(test::rawValue(HKEY_CLASSES_ROOT, L".rpe2ea\\OpenWithProgids", L"RpE2eAssoc.Doc").found);
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eAssoc.Doc", L""), L"Description of RpE2eAssoc.Doc");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eAssoc.Doc\\DefaultIcon", L""), folder.wstring() + L"\\app.exe,0");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eAssoc.Doc\\shell", L""), L"open");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eAssoc.Doc\\shell\\open", L""), L"&open");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eAssoc.Doc\\shell\\open\\command", L""), command);
  // Kind 2: only the "Open With" list; the extension's own type is not set.
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L".rpe2eb", L""), L"<missing>");
  EXPECT_TRUE(test::rawValue(HKEY_CLASSES_ROOT, L".rpe2eb\\OpenWithProgids", L"RpE2eAssoc.Viewer").found);
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eAssoc.Viewer\\shell\\view\\command", L""), command);
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eAssoc.Viewer\\shell", L""), L"<missing>");
  // "!" with no label yet: the label is created; kind 0 leaves the type's default verb alone.
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L".rpe2ec", L""), L"RpE2eAssoc.New");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eAssoc.New\\shell\\open\\command", L""), command);
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eAssoc.New\\shell", L""), L"<missing>");
  // "!" with a label there: that label is used, its description and the extension stay.
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L".rpe2ed", L""), L"RpE2eOther.File");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eOther.File", L""), L"Their type");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eOther.File\\shell\\print\\command", L""), command);
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"RpE2eNotUsed"));
  // The previous owner is kept in the backup value.
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L".rpe2ee", L""), L"RpE2eAssoc.Owner");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L".rpe2ee", backup), L"RpE2eOld.Owner");
  // No label to use, another language: nothing made.
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L".rpe2ef"));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L".rpe2eg"));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"RpE2eAssoc.Klingon"));
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L".rpe2eh", L""), L"<missing>");
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L".rpe2eh\\OpenWithProgids"));
  // Kind 1 on the type already there: its default verb is kept in the backup value.
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L".rpe2ei", L""), L"RpE2eOther.Second");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L".rpe2ei", backup), L"<missing>");
  EXPECT_TRUE(test::rawValue(HKEY_CLASSES_ROOT, L".rpe2ei\\OpenWithProgids", L"RpE2eOther.Second").found);
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eOther.Second", L""), L"<missing>");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eOther.Second\\shell", L""), L"open");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eOther.Second\\shell", backup), L"edit");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eOther.Second\\shell\\open\\command", L""), command);
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L".rpe2ej", L""), L"RpE2eOther.Third");
  EXPECT_TRUE(test::rawValue(HKEY_CLASSES_ROOT, L".rpe2ej\\OpenWithProgids", L"RpE2eAssoc.Extra").found);

  const std::string installLog = log();
  const std::string narrowCommand = "\"" + folder.string() + "\\app.exe\" \"%1\"";
  EXPECT_NE(installLog.find("Associated .rpe2ea with " + narrowCommand + "\r\n"), std::string::npos) << installLog;
  EXPECT_NE(installLog.find(".rpe2eb Open With " + narrowCommand + "\r\n"), std::string::npos) << installLog;
  EXPECT_EQ(installLog.find("Associated .rpe2eb"), std::string::npos) << installLog;
  EXPECT_EQ(installLog.find("Associated .rpe2ed"), std::string::npos) << installLog;
  EXPECT_NE(installLog.find("Association failed/key inaccessible:  \".rpe2ef\".\r\n\r\n"), std::string::npos) << installLog;
  EXPECT_NE(installLog.find("Association failed/no label:  \".rpe2eh\".\r\n\r\n"), std::string::npos) << installLog;
  EXPECT_EQ(installLog.find("Failed to associate"), std::string::npos) << installLog;
  const std::string records = data();
  EXPECT_NE(records.find("\r\n[Associations]\r\n"
                      ".rpe2ea~!~RpE2eAssoc.Doc~!~open~!~app.exe,0\r\n"
                      ".rpe2eb~!~RpE2eAssoc.Viewer~!~view~!~\r\n"
                      ".rpe2ec~!~RpE2eAssoc.New~!~open~!~\r\n"
                      ".rpe2ed~!~RpE2eOther.File~!~print~!~\r\n"
                      ".rpe2ee~!~RpE2eAssoc.Owner~!~open~!~\r\n"
                      ".rpe2ei~!~RpE2eOther.Second~!~open~!~\r\n"
                      ".rpe2ej~!~RpE2eAssoc.Extra~!~view~!~\r\n"),
            std::string::npos)
      << records;

  EXPECT_EQ(uninstall(), 0u);
  for (const wchar_t* gone : {L".rpe2ea", L"RpE2eAssoc.Doc", L".rpe2eb", L"RpE2eAssoc.Viewer", L".rpe2ec", L"RpE2eAssoc.New",
                              L"RpE2eAssoc.Owner", L"RpE2eOther.File\\shell\\print"})
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, gone)) << gone;
  // The other program's type keeps everything it had.
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L".rpe2ed", L""), L"RpE2eOther.File");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eOther.File", L""), L"Their type");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eOther.File\\shell", L""), L"edit");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eOther.File\\shell\\edit\\command", L""), L"their.exe \"%1\"");
  // The previous owner is back and the backup is gone.
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L".rpe2ee", L""), L"RpE2eOld.Owner");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L".rpe2ee", backup), L"<missing>");
  // The taken-over type has its own default verb back; the extension without a type is as it was.
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L".rpe2ei", L""), L"RpE2eOther.Second");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eOther.Second\\shell", L""), L"edit");
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L"RpE2eOther.Second\\shell", backup), L"<missing>");
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"RpE2eOther.Second\\shell\\open"));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L".rpe2ei\\OpenWithProgids"));
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L".rpe2eh", L"Content Type"), L"text/plain");
  // The other program keeps its extension; only the "Open With" entry and the type went.
  EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, L".rpe2ej", L""), L"RpE2eOther.Third");
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L".rpe2ej\\OpenWithProgids"));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"RpE2eAssoc.Extra"));
  removeClasses();
}

}  // namespace
}  // namespace rp
