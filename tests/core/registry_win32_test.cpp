/*
 * Checks the RegistryKey class against the real registry: opening, nesting, typed values,
 * deletion, enumeration and the 32-bit and 64-bit views. A RegistryKey holds a current key and can
 * put outer ones aside, so the tests pair their opens with closes and follow the handle, depth and
 * display path through them. Direct Windows calls prepare data and confirm results independently
 * of the class. Tests on the fixture work in the current user's hive, while the view test writes
 * to the local machine's hive and so needs the rights for that.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/registry_win32.h"

namespace rp {
namespace {

// Views UTF-16 text as Windows wide characters without copying; the pointer is good only as long
// as the string is.
const wchar_t* w(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// Each test works below its own key in the current user's hive and removes it afterwards.
class RegistryKeyTest : public ::testing::Test {
 protected:
  // The key is named after the running test, which keeps tests apart. Deleting it first clears
  // what an interrupted run may have left, since several tests expect the key to be newly created.
  void SetUp() override {
    base_ = u"Software\\RpSystemTests\\" + testName();
    RegDeleteTreeW(HKEY_CURRENT_USER, w(base_));
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, w(base_)); }
  static std::u16string testName() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return std::u16string(name.begin(), name.end());
  }
  // The form openPath parses, with the root as a prefix. Direct Windows calls and openKey take
  // base_ instead, with the root passed separately.
  std::u16string path() const { return u"\\HKCU\\" + base_; }
  // Asks Windows directly, so the answer does not depend on the class under test. A view of 0
  // means the process's default view.
  bool keyExists(const std::u16string& subkey, REGSAM view = 0) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, w(subkey), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  std::u16string base_;
};

TEST_F(RegistryKeyTest, OpenCreatesThenOpensAndFailsForBadPaths) {
  RegistryKey key;
  EXPECT_EQ(key.openPath(std::u16string_view(path() + u"\\A"), kRegOpenExisting, kRegistryRead), kRegOpenFailed);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  // Without kRegOpenExisting a missing key is made. The result tells the cases apart: created
  // here, opened when the same call is repeated below.
  EXPECT_EQ(key.openPath(std::u16string_view(path() + u"\\A"), 0, kRegistryWrite), kRegCreated);
  key.close();
  EXPECT_EQ(key.openPath(std::u16string_view(path() + u"\\A"), 0, kRegistryWrite), kRegOpened);
  key.close();
  // Prefix forms ignore letter case; the narrow form works the same.
  std::string lower = "\\hkcu\\software\\rpsystemtests\\opencreatesthenopensandfailsforbadpaths\\a";
  EXPECT_EQ(key.openPath(std::string_view(lower), kRegOpenExisting, kRegistryRead), kRegOpened);
  key.close();
  // The stored form may end in a backslash; it names the same key.
  EXPECT_EQ(key.openPath(std::u16string_view(path() + u"\\A\\"), kRegOpenExisting, kRegistryRead), kRegOpened);
  // The display path ends in one backslash whether or not the given path had one; here it is not
  // doubled.
  EXPECT_EQ(key.displayPathWide(), u"HKEY_CURRENT_USER\\" + base_ + u"\\A\\");
  key.close();
  EXPECT_EQ(key.openPath(std::u16string_view(path() + u"\\B\\"), 0, kRegistryWrite), kRegCreated);
  key.close();
  EXPECT_TRUE(keyExists(base_ + u"\\B"));
  // An unknown root prefix is reported as a bad path, not as a missing key.
  EXPECT_EQ(key.openPath(std::u16string_view(u"\\HKXX\\Software"), 0, kRegistryWrite), kRegOpenFailed);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_PATHNAME));
  EXPECT_EQ(key.openKey(nullptr, std::u16string_view(u"Software"), 0, kRegistryRead), kRegOpenFailed);
  // A relative open needs a current key; with none open it fails with an invalid handle error.
  EXPECT_EQ(key.openRelative(std::u16string_view(u"X"), 0, kRegistryRead), kRegOpenFailed);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  // None of the failed opens above left a key behind.
  EXPECT_FALSE(key.isOpen());
}

TEST_F(RegistryKeyTest, NestedOpensReturnToTheOuterKey) {
  RegistryKey key;
  ASSERT_EQ(key.openKey(HKEY_CURRENT_USER, std::u16string_view(base_), 0, kRegistryWrite), kRegCreated);
  const std::u16string outer = u"HKEY_CURRENT_USER\\" + base_ + u"\\";
  EXPECT_EQ(key.displayPathWide(), outer);
  // Remembered to show that closing the inner key returns to this very handle rather than to a
  // newly opened one.
  HKEY outerHandle = key.handle();
  ASSERT_EQ(key.openRelative(std::u16string_view(u"Inner\\Deeper"), 0, kRegistryWrite), kRegCreated);
  EXPECT_EQ(key.displayPathWide(), outer + u"Inner\\Deeper\\");
  // Depth counts the outer keys put aside, not path levels: Inner\Deeper is two levels down but
  // one open, so the depth is 1.
  EXPECT_EQ(key.depth(), 1u);
  ASSERT_TRUE(key.writeText(u"V", u"inner"));
  key.close();
  EXPECT_EQ(key.handle(), outerHandle);
  EXPECT_EQ(key.displayPathWide(), outer);
  EXPECT_EQ(key.displayPath(), "HKEY_CURRENT_USER\\Software\\RpSystemTests\\NestedOpensReturnToTheOuterKey\\");
  key.close();
  EXPECT_FALSE(key.isOpen());
  // Without pushing, the previous key is closed and not returned to.
  ASSERT_EQ(key.openKey(HKEY_CURRENT_USER, std::u16string_view(base_), 0, kRegistryWrite), kRegOpened);
  // kRegOpenNoPush replaces the current key, so the depth stays 0 and a single close leaves
  // nothing open.
  ASSERT_EQ(key.openKey(HKEY_CURRENT_USER, std::u16string_view(base_ + u"\\Inner"), kRegOpenNoPush, kRegistryRead),
            kRegOpened);
  EXPECT_EQ(key.depth(), 0u);
  key.close();
  EXPECT_FALSE(key.isOpen());
  // The root itself.
  ASSERT_EQ(key.openPath(std::u16string_view(u"\\HKCU"), kRegOpenExisting, kRegistryRead), kRegOpened);
  EXPECT_EQ(key.displayPathWide(), u"HKEY_CURRENT_USER\\");
}

TEST_F(RegistryKeyTest, ValuesReadBackWithTheirTypes) {
  RegistryKey key;
  ASSERT_TRUE(key.openPath(std::u16string_view(path()), 0, kRegistryWrite));
  ASSERT_TRUE(key.writeText(u"Text", u"caf\u00e9"));
  ASSERT_TRUE(key.writeText(u"Expand", u"%TEMP%\\x", kRegWriteExpandable));
  // The length of 3 is given explicitly because the data has a zero in the middle, where a plain
  // literal would end.
  ASSERT_TRUE(key.writeText(std::string_view("Binary"), std::string_view("a\0b", 3), kRegWriteBinary));
  ASSERT_TRUE(key.writeNumber(u"Number", 0x12345678));
  ASSERT_TRUE(key.writeFloat(u"Float", 2.5));
  uint64_t big = 0x1122334455667788ull;
  // Written through Windows directly to store a 64-bit number and, below, data that read has to
  // refuse.
  ASSERT_EQ(RegSetValueExW(key.handle(), L"Q", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&big), 8), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key.handle(), L"Short", 0, REG_DWORD, reinterpret_cast<const BYTE*>("abc"), 3), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key.handle(), L"Other", 0, REG_DWORD_BIG_ENDIAN, reinterpret_cast<const BYTE*>("abcd"), 4),
            ERROR_SUCCESS);

  RegistryValue v;
  ASSERT_TRUE(key.read(u"Text", v));
  EXPECT_EQ(v.kind, RegistryValue::Kind::Text);
  EXPECT_EQ(v.type, DWORD(REG_SZ));
  EXPECT_EQ(v.wide, u"caf\u00e9");
  ASSERT_TRUE(key.read(u"Text", v, kRegReadWide | kRegReadKeepTerminator));
  // Four characters plus the kept terminator make five units; the read above without the flag gave
  // four.
  EXPECT_EQ(v.wide, std::u16string(u"caf\u00e9\0", 5));
  ASSERT_TRUE(key.read(std::string_view("Text"), v, 0));
  // The narrow read converts to the ANSI code page. The byte E9 for this letter holds for code
  // pages such as Windows-1252.
  EXPECT_EQ(v.narrow, "caf\xe9");
  ASSERT_TRUE(key.read(std::string_view("Text"), v, kRegReadKeepTerminator));
  EXPECT_EQ(v.narrow, std::string("caf\xe9\0", 5));

  ASSERT_TRUE(key.read(u"Expand", v));
  EXPECT_EQ(v.type, DWORD(REG_EXPAND_SZ));
  EXPECT_EQ(v.wide, u"%TEMP%\\x");  // not expanded
  ASSERT_TRUE(key.read(u"Binary", v));
  EXPECT_EQ(v.kind, RegistryValue::Kind::Bytes);
  // Binary data comes back in the narrow member with its full length, including the inner zero.
  EXPECT_EQ(v.narrow, std::string("a\0b", 3));
  ASSERT_TRUE(key.read(u"Number", v));
  EXPECT_EQ(v.kind, RegistryValue::Kind::Number32);
  EXPECT_EQ(v.number32, 0x12345678u);
  // The number written by writeFloat reads back as the text 2.5.
  EXPECT_EQ(key.readText(u"Float"), u"2.5");
  ASSERT_TRUE(key.read(u"Q", v));
  EXPECT_EQ(v.kind, RegistryValue::Kind::Number64);
  EXPECT_EQ(v.number64, big);
  // A REG_DWORD must have four bytes and this one has three. The next value has the right size,
  // but its big-endian type is not accepted.
  EXPECT_FALSE(key.read(u"Short", v));
  EXPECT_FALSE(key.read(u"Other", v));
  EXPECT_FALSE(key.read(u"Missing", v));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryKeyTest, ReadsAboveOneMegabyteFail) {
  RegistryKey key;
  ASSERT_TRUE(key.openPath(std::u16string_view(path()), 0, kRegistryWrite));
  // 1048576 bytes is the largest size shown to be readable; the second value is twice that.
  // Writing accepts both.
  std::string exact(1048576, 'x');
  std::string large(2 * 1048576, 'y');
  ASSERT_TRUE(key.writeBinary(u"Exact", exact.data(), exact.size()));
  ASSERT_TRUE(key.writeBinary(u"Large", large.data(), large.size()));
  RegistryValue v;
  ASSERT_TRUE(key.read(u"Exact", v));
  EXPECT_EQ(v.narrow.size(), exact.size());
  EXPECT_FALSE(key.read(u"Large", v));
  // The previous read left 1048576 bytes in v, so an empty text shows that the failed read cleared
  // them.
  EXPECT_TRUE(v.narrow.empty());
}

TEST_F(RegistryKeyTest, WriteFlags) {
  RegistryKey key;
  // Nothing is open yet, so the write fails with an invalid handle error.
  EXPECT_FALSE(key.writeText(u"V", u"x"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  ASSERT_TRUE(key.openPath(std::u16string_view(path()), 0, kRegistryWrite));
  ASSERT_TRUE(key.writeText(u"Kept", u"first"));
  // Keeping the existing value counts as success, so the result alone does not tell whether
  // anything was written; the read after it does.
  EXPECT_TRUE(key.writeText(u"Kept", u"second", kRegWriteKeepExisting));
  EXPECT_EQ(key.readText(u"Kept"), u"first");
  EXPECT_TRUE(key.writeText(u"New", u"made", kRegWriteKeepExisting));
  EXPECT_EQ(key.readText(u"New"), u"made");
  // An empty text with this flag removes the value. Without the flag, as with Empty below, it is
  // stored as a value that exists.
  EXPECT_TRUE(key.writeText(u"Kept", u"", kRegWriteDeleteIfEmpty));
  EXPECT_FALSE(key.valueExists(u"Kept"));
  EXPECT_TRUE(key.writeText(u"Gone", u"", kRegWriteDeleteIfEmpty));  // nothing to delete is fine
  EXPECT_TRUE(key.writeText(u"Empty", u""));
  EXPECT_TRUE(key.valueExists(u"Empty"));
  // Narrow texts in the narrow path form keep characters outside the code page.
  ASSERT_TRUE(key.writeText(std::string_view("Narrow"), std::string_view("|\xe2\x82\xac \xd0\x96"), kRegWriteWide));
  // E2 82 AC and D0 96 are the UTF-8 bytes of U+20AC and U+0416. The leading bar marks the form
  // and is not stored.
  EXPECT_EQ(key.readText(u"Narrow"), u"\u20ac \u0416");
}

TEST_F(RegistryKeyTest, DeleteValueResults) {
  RegistryKey key;
  // With no key open the result is not found, not a failure.
  EXPECT_EQ(key.deleteValue(u"V"), kRegValueNotFound);
  ASSERT_TRUE(key.openPath(std::u16string_view(path()), 0, kRegistryWrite));
  ASSERT_TRUE(key.writeNumber(u"V", 1));
  EXPECT_EQ(key.deleteValue(u"V"), kRegValueDeleted);
  EXPECT_EQ(key.deleteValue(u"V"), kRegValueNotFound);
  key.close();
  // Reopened for reading, so the deletion below is refused for lack of access although the value
  // exists.
  ASSERT_TRUE(key.openPath(std::u16string_view(path()), kRegOpenExisting, kRegistryRead));
  // The size is in bytes: one character and its terminator, two bytes apiece, make 4.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, w(base_), L"W", REG_SZ, L"x", 4), ERROR_SUCCESS);
  EXPECT_EQ(key.deleteValue(u"W"), kRegValueDeleteFailed);  // read access only
}

TEST_F(RegistryKeyTest, DeleteKeyKeepsKeysWithSubkeysOnlyWhenAsked) {
  RegistryKey key;
  EXPECT_EQ(key.deleteKey(u"Tree"), kRegKeyNotFound);
  // Creating Tree\A\B makes the levels in between as well, which gives Tree the subkeys A and C.
  ASSERT_TRUE(key.openPath(std::u16string_view(path() + u"\\Tree\\A\\B"), 0, kRegistryWrite));
  key.close();
  ASSERT_TRUE(key.openPath(std::u16string_view(path() + u"\\Tree\\C"), 0, kRegistryWrite));
  key.close();
  ASSERT_TRUE(key.openPath(std::u16string_view(path()), kRegOpenExisting, kRegistryWrite));
  // No name (also one made of separators only) never means the open key's own subtree.
  for (const char16_t* noName : {u"", u"\\", u"\\\\"}) EXPECT_EQ(key.deleteKey(noName), kRegKeyNoName);
  EXPECT_TRUE(keyExists(base_ + u"\\Tree\\C"));
  // The refusal must leave the whole tree in place, as the check of its deepest key shows.
  EXPECT_EQ(key.deleteKey(u"Tree", kRegDeleteKeepIfSubkeys), kRegKeyHasSubkeys);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
  EXPECT_TRUE(keyExists(base_ + u"\\Tree\\A\\B"));
  // C has no subkeys, so the same flag lets it go. Without the flag, the next call removes Tree
  // together with A and B.
  EXPECT_EQ(key.deleteKey(u"Tree\\C", kRegDeleteKeepIfSubkeys), kRegKeyDeleted);
  EXPECT_EQ(key.deleteKey(u"Tree"), kRegKeyDeleted);
  EXPECT_FALSE(keyExists(base_ + u"\\Tree"));
  EXPECT_EQ(key.deleteKey(u"Tree"), kRegKeyNotFound);
}

TEST_F(RegistryKeyTest, EnumerateAndDeleteAllSubkeys) {
  RegistryKey key;
  for (const char16_t* name : {u"One", u"Two\\Sub", u"Three"}) {
    ASSERT_TRUE(key.openPath(std::u16string_view(path() + u"\\" + name), 0, kRegistryWrite));
    key.close();
  }
  ASSERT_TRUE(key.openPath(std::u16string_view(path()), kRegOpenExisting, kRegistryWrite));
  std::u16string seen;
  // Only direct children are reported: Two\Sub contributes Two, so the count is 3.
  EXPECT_EQ(key.enumerateSubkeys([&](const std::u16string& name) { seen += name + u";"; }), 3);
  // The expected order is by name, not the order of creation, which was One, Two, Three.
  EXPECT_EQ(seen, u"One;Three;Two;");
  // Two goes together with its own subkey Sub. The second call further down finds nothing left and
  // reports that with a different result.
  EXPECT_EQ(key.deleteAllSubkeys(), kRegSubkeysDeleted);
  EXPECT_EQ(key.enumerateSubkeys([](const std::u16string&) {}), 0);
  EXPECT_EQ(key.deleteAllSubkeys(), kRegSubkeysNone);
}

TEST_F(RegistryKeyTest, LongNamesAndMultiStrings) {
  RegistryKey key;
  // A key name of 230 characters is enumerated like any other (and deleted with its parent).
  const std::u16string longName(230, u'k');
  ASSERT_TRUE(key.openPath(std::u16string_view(path() + u"\\A"), 0, kRegistryWrite));
  key.close();
  ASSERT_TRUE(key.openPath(std::u16string_view(path() + u"\\" + longName), 0, kRegistryWrite));
  key.close();
  ASSERT_TRUE(key.openPath(std::u16string_view(path() + u"\\B"), 0, kRegistryWrite));
  key.close();
  ASSERT_TRUE(key.openPath(std::u16string_view(path()), kRegOpenExisting, kRegistryWrite));
  // The long name sorts last, after A and B, and must come back with all its 230 characters.
  EXPECT_EQ(key.subkeys(), (std::vector<std::u16string>{u"A", u"B", longName}));
  // A name above the system's limit fails cleanly.
  EXPECT_EQ(key.openRelative(std::u16string_view(std::u16string(300, u'x')), 0, kRegistryWrite), kRegOpenFailed);
  // A failed relative open does not put the current key aside, so one close is still enough.
  EXPECT_EQ(key.depth(), 0u);
  // Multi-strings keep their inner and final zeros.
  const std::u16string multi(u"one\0two\0\0", 9);
  // Eight units go in, with one zero after each part. The write adds the closing zero of the list,
  // so nine come back.
  ASSERT_TRUE(key.write(u"Multi", RegistryValue::ofText(std::u16string(u"one\0two\0", 8), REG_MULTI_SZ)));
  RegistryValue v;
  ASSERT_TRUE(key.read(u"Multi", v));
  EXPECT_EQ(v.type, DWORD(REG_MULTI_SZ));
  EXPECT_EQ(v.wide, multi);
  key.close();
  // Checks the result here, unlike TearDown, to show that the key with the long name can be
  // deleted with its parent.
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, w(base_)), ERROR_SUCCESS);
}

// The 32-bit and 64-bit views of the local machine's software key are separate on a 64-bit
// system; the caller's view bits reach every open and delete.
TEST(RegistryViews, ViewBitsPassThrough) {
  const std::u16string subkey = u"Software\\RpSystemTests\\ViewBits";
  // Clears leftovers in both views, because the test expects to create the key and then not to
  // find it in the 32-bit view.
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    HKEY tests = nullptr;
    // RegDeleteTreeW has no parameter for the view, so the parent is opened in the wanted view and
    // the tree is deleted through that handle.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\RpSystemTests", 0, KEY_ALL_ACCESS | view, &tests) == ERROR_SUCCESS) {
      RegDeleteTreeW(tests, L"ViewBits");
      RegCloseKey(tests);
    }
  }
  RegistryKey key;
  ASSERT_EQ(key.openKey(HKEY_LOCAL_MACHINE, std::u16string_view(subkey), 0, kRegistryWrite | kRegistryView64), kRegCreated);
  ASSERT_TRUE(key.writeText(u"View", u"64"));
  key.close();
  // The key was created in the 64-bit view, so the 32-bit view does not have it.
  EXPECT_EQ(key.openKey(HKEY_LOCAL_MACHINE, std::u16string_view(subkey), kRegOpenExisting, kRegistryRead | kRegistryView32),
            kRegOpenFailed);
  ASSERT_EQ(key.openKey(HKEY_LOCAL_MACHINE, std::u16string_view(subkey), kRegOpenExisting, kRegistryRead | kRegistryView64),
            kRegOpened);
  EXPECT_EQ(key.readText(u"View"), u"64");
  key.close();
  ASSERT_TRUE(key.openPath(std::u16string_view(u"\\HKLM"), kRegOpenExisting, kRegistryWrite));
  // The root was opened without view bits, so the bits given to deleteKey decide: the 32-bit view
  // has no such key, while the 64-bit one does.
  EXPECT_EQ(key.deleteKey(subkey, 0, kRegistryView32), kRegKeyNotFound);
  EXPECT_EQ(key.deleteKey(subkey, 0, kRegistryView64), kRegKeyDeleted);
  key.close();
  // Without view bits of its own, a deletion below a key stays in the view that key was opened in.
  ASSERT_EQ(key.openKey(HKEY_LOCAL_MACHINE, std::u16string_view(subkey + u"\\Tree\\Leaf"), 0,
                        kRegistryWrite | kRegistryView64),
            kRegCreated);
  key.close();
  ASSERT_EQ(key.openPath(std::u16string_view(u"\\HKLM"), kRegOpenExisting, kRegistryWrite | kRegistryView64), kRegOpened);
  // The answer that the key has subkeys proves that the deletion looked in the 64-bit view; the
  // 32-bit view would have given not found.
  EXPECT_EQ(key.deleteKey(subkey + u"\\Tree", kRegDeleteKeepIfSubkeys), kRegKeyHasSubkeys);
  // A relative open without view bits stays in that view too.
  ASSERT_EQ(key.openRelative(std::u16string_view(subkey + u"\\Tree"), kRegOpenExisting, kRegistryRead), kRegOpened);
  EXPECT_EQ(key.subkeys(), std::vector<std::u16string>{u"Leaf"});
  // Returns to the root key opened in the 64-bit view, which the deletion below relies on because
  // it passes no view bits.
  key.close();
  EXPECT_EQ(key.deleteKey(subkey), kRegKeyDeleted);
  // Names the 64-bit view explicitly, so the failure shows that the key is gone from there and not
  // just looked up elsewhere.
  EXPECT_EQ(key.openKey(HKEY_LOCAL_MACHINE, std::u16string_view(subkey), kRegOpenExisting, kRegistryRead | kRegistryView64),
            kRegOpenFailed);
}

}  // namespace
}  // namespace rp
