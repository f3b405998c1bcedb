/*
 * Fixes the behaviour of the String, Array and List containers, including exact capacities, which
 * follow from growth rules and are easily changed by accident. The String tests cover lengths,
 * narrow and wide access, editing and conversion; the Array tests cover growth, the spare slots in
 * front, order and ownership of elements. The List tests cover slot counts, walking order and
 * removal among keys that share a slot. FatalCatcher turns a fatal error into an exception, so a
 * bad index can be tested without ending the program.
 */
#include "core/lk_core.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/fatal.h"

namespace rp {
namespace {

// A type of its own, so the handlers below do not mistake another runtime error for a fatal one.
struct FatalThrown : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Turns fatal errors into exceptions for the duration of a test.
class FatalCatcher {
 public:
  FatalCatcher() : narrow_(fatalNarrowCallback()), wide_(fatalWideCallback()) {
    // Throwing leaves the failing function at once, so it does not go on with the bad index.
    setFatalCallbacks([](const std::string& m) { throw FatalThrown(m); }, nullptr);
  }
  // Puts both callbacks back, also when a test leaves early, so later tests do not inherit the
  // throwing one.
  ~FatalCatcher() { setFatalCallbacks(narrow_, wide_); }

 private:
  FatalNarrowCallback narrow_;
  FatalWideCallback wide_;
};

// A length of zero or less frees the buffer, but reading must still work: both text forms are
// empty and terminated, and the strip functions report that nothing was removed.
TEST(String, EmptyAfterSetLengthZeroOrLess) {
  for (int n : {0, -5}) {
    String s(u"\"quoted\"");
    s.setLength(n);
    EXPECT_FALSE(s.hasBuffer());
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.capacity(), 0);
    EXPECT_STREQ(s.narrow(), "");
    EXPECT_EQ(s.wide()[0], 0);
    EXPECT_EQ(s.firstUnit(), 0);
    EXPECT_EQ(s.lastUnit(), 0);
    EXPECT_FALSE(s.stripFirst(u'"'));
    EXPECT_FALSE(s.stripLast(u'"'));
    EXPECT_FALSE(s.stripEnclosing(u'"'));
  }
}

// The spare room added to the length depends on its size: 2 bytes up to 63, 40 from 64 to 16,383
// and 1,024 from 16,384. So 63 gives 65 but 64 gives 104.
TEST(String, CapacityFollowsTheLengthBands) {
  struct Case {
    std::int32_t length, capacity;
  } cases[] = {{10, 12}, {63, 65}, {64, 104}, {16383, 16423}, {16384, 17408}};
  for (const Case& c : cases) {
    String s;
    s.setLength(c.length);
    EXPECT_EQ(s.capacity(), c.capacity) << c.length;
    // Two zero bytes follow the text, so the same buffer is terminated for narrow and for wide
    // readers.
    EXPECT_EQ(s.narrow()[c.length], 0);
    EXPECT_EQ(s.narrow()[c.length + 1], 0);
  }
  String s;
  s.setLength(5000);  // capacity 5040
  s.setLength(4500);  // within 1,024 of the capacity: kept
  EXPECT_EQ(s.capacity(), 5040);
  // 5,040 - 3,000 is 2,040, so a new block of 3,000 + 40 is taken; at 4,500 the gap was only 540.
  s.setLength(3000);  // more than 1,024 below: shrinks
  EXPECT_EQ(s.capacity(), 3040);
  s.appendNarrow("x");
  EXPECT_EQ(s.length(), 3001);
}

TEST(String, AppendAssignAndMove) {
  String s;
  s.appendNarrow("ab");
  s.append('c');
  EXPECT_EQ(s.bytes(), "abc");
  // The source is the buffer being extended, so its bytes must not be lost if growing replaces the
  // block.
  s.append(s);  // appending itself
  EXPECT_EQ(s.bytes(), "abcabc");
  String w;
  w.appendWide(u"x");
  w.append(u'\u00E9');
  EXPECT_EQ(w.wideView(), u"x\u00E9");
  // The length counts bytes, so two wide units make 4.
  EXPECT_EQ(w.length(), 4);
  String moved(std::move(w));
  EXPECT_FALSE(w.hasBuffer());
  EXPECT_EQ(moved.wideView(), u"x\u00E9");
  // A length of -1 means up to the first zero unit, which drops "def".
  moved.assignWide(u"abc\0def", -1);
  EXPECT_EQ(moved.wideView(), u"abc");
  // Positions at the end or before the start read as zero and do not touch memory outside the
  // text.
  EXPECT_EQ(moved.unitAt(3), 0);
  EXPECT_EQ(moved.byteAt(-1), 0);
}

TEST(String, PrefixAndReplaceOperations) {
  String s(u"SILENT");
  // The prefix is one unit longer than the text, so it must fail without reading past the end.
  EXPECT_FALSE(s.stripPrefixIgnoreCase(u"silentx"));
  EXPECT_TRUE(s.stripPrefixIgnoreCase(u"sil"));
  EXPECT_EQ(s.wideView(), u"ENT");
  String q(u"\"C:\\My App\"");
  EXPECT_TRUE(q.stripEnclosing(u'"'));
  EXPECT_EQ(q.wideView(), u"C:\\My App");
  String one(u"\"");
  EXPECT_FALSE(one.stripEnclosing(u'"'));  // a lone quote is not a pair
  EXPECT_TRUE(one.stripLast(u'"'));
  EXPECT_FALSE(one.hasBuffer());
  String b("echo `a`~~dir~~");
  b.replaceByte('`', '"');
  b.replaceNarrow("~~", "\r\n");
  EXPECT_EQ(b.bytes(), "echo \"a\"\r\ndir\r\n");
  String u(u"a/b/c");
  u.replaceUnit(u'/', u'\\');
  EXPECT_EQ(u.wideView(), u"a\\b\\c");
  // The comparison folds accented letters too, not just A to Z.
  EXPECT_TRUE(String(u"Caf\u00C9").equalsIgnoreCase(String(u"caf\u00E9")));
  EXPECT_FALSE(String(u"ab").equalsIgnoreCase(String(u"abc")));
  EXPECT_TRUE(String("ab") == String("ab"));
  EXPECT_FALSE(String("ab") == String("AB"));
}

TEST(String, Conversions) {
  String s;
  ASSERT_TRUE(s.setFromNarrow("Caf\xE9", kCodePage1252));
  EXPECT_EQ(s.wideView(), u"Caf\u00E9");
  String n;
  ASSERT_TRUE(s.toNarrow(n, kCodePage1252));
  EXPECT_EQ(n.bytes(), "Caf\xE9");
  EXPECT_EQ(s.toNarrowPath(), "|Caf\xC3\xA9");
}

TEST(Array, GrowthRuleAndFrontGap) {
  Array<int> a;
  a.append(1);
  EXPECT_EQ(a.capacity(), 6);
  EXPECT_EQ(a.firstSlot(), 1);  // a quarter of the five spare slots in front
  // Six elements fill the whole block, including the slot that was free in front, before it grows.
  for (int i = 2; i <= 6; ++i) a.append(i);
  EXPECT_EQ(a.capacity(), 6);
  // The seventh element no longer fits, and 7 + 7 / 2 gives 10 slots.
  a.append(7);
  EXPECT_EQ(a.capacity(), 10);
  EXPECT_EQ(lk_detail::arrayGrowth(4), 6);
  EXPECT_EQ(lk_detail::arrayGrowth(5), 7);
  EXPECT_EQ(lk_detail::arrayGrowth(1365), 2047);   // (2047) x 4 = 8,188
  // The limit is on bytes, here for 4-byte elements. Past it the block grows by a fixed 2,048
  // slots, not by half: 1,366 + 2,048 = 3,414.
  EXPECT_EQ(lk_detail::arrayGrowth(1366), 3414);   // (2049) x 4 = 8,196 > 8,192: n + 2,048
}

TEST(Array, InsertRemoveKeepOrder) {
  Array<int> a;
  for (int i = 0; i < 5; ++i) a.append(i * 10);
  a.insert(0, -10);   // uses the front gap
  a.insert(3, 15);
  a.insert(a.count(), 99);
  std::vector<int> got;
  for (int i = 0; i < a.count(); ++i) got.push_back(a[i]);
  EXPECT_EQ(got, (std::vector<int>{-10, 0, 10, 15, 20, 30, 40, 99}));
  // Takes a start and a count: positions 1 to 3, holding 0, 10 and 15, go.
  a.removeRange(1, 3);
  got.clear();
  for (int i = 0; i < a.count(); ++i) got.push_back(a[i]);
  EXPECT_EQ(got, (std::vector<int>{-10, 20, 30, 40, 99}));
  // A count reaching past the end is cut to what is there, so only 40 and 99 are removed.
  a.removeRange(3, 100);
  EXPECT_EQ(a.count(), 3);
  a.sort([](int x, int y) { return x > y; });
  EXPECT_EQ(a[0], 30);
  EXPECT_EQ(a[2], -10);
}

TEST(Array, ShrinkingFarBelowTheBlockMovesToASmallerBlock) {
  Array<int> a;
  a.resize(5000);
  std::int32_t big = a.capacity();
  EXPECT_GE(big, 5000);
  a.resize(4000);
  EXPECT_EQ(a.capacity(), big);  // within 8,191 bytes of the growth size of 4,000 (6,048)
  a.resize(10);
  EXPECT_EQ(a.capacity(), lk_detail::arrayGrowth(10));
  EXPECT_EQ(a.count(), 10);
}

TEST(Array, OwnsClassElements) {
  Array<String> a;
  a.append(String("one"));
  // Append without an argument returns the new element, which is then filled in place.
  a.append().appendNarrow("two");
  a.insert(0, String("zero"));
  EXPECT_EQ(a[0].bytes(), "zero");
  EXPECT_EQ(a[2].bytes(), "two");
  Array<String> copy = a;
  // Clearing the source must not affect the copy, which has strings of its own.
  a.clear();
  EXPECT_EQ(copy[1].bytes(), "one");
}

TEST(Array, IndexOutOfRangeIsFatal) {
  // Has to exist before the bad index is used, or the error would reach the ordinary fatal
  // handling.
  FatalCatcher catcher;
  Array<String> a;
  for (int i = 0; i < 5; ++i) a.append(String("x"));
  try {
    (void)a[5];
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalThrown& e) {
    std::string m = e.what();
    EXPECT_EQ(m.rfind("Vector<", 0), 0u) << m;
    EXPECT_NE(m.find("Array<rp::String>"), std::string::npos) << m;
    // Five elements make 4 the highest valid index, and the message must give both numbers.
    EXPECT_NE(m.find(">[5]\r\nmax_index = 4"), std::string::npos) << m;
  }
  Array<int> empty;
  EXPECT_THROW((void)empty[-1], FatalThrown);
}

TEST(List, SlotCountAndWalkOrder) {
  List<Bucket<String, String>> list(10);
  EXPECT_EQ(list.slotCount(), 13);
  list[String("a")] = String("1");
  list[String("b")] = String("2");
  list[String("c")] = String("3");
  // Starts as true so that the test notices if the call leaves it unset for a key already present.
  bool added = true;
  list.findOrAdd(String("b"), &added).value = String("22");
  EXPECT_FALSE(added);
  EXPECT_EQ(list.count(), 3);
  std::string fromHead, fromTail;
  for (auto* e = list.head(); e; e = e->next) fromHead += e->key.bytes();
  for (auto* e = list.tail(); e; e = e->previous) fromTail += e->key.bytes();
  // New keys go in at the head. Changing the value of "b" keeps its place, so the walk is still
  // "cba".
  EXPECT_EQ(fromHead, "cba");
  EXPECT_EQ(fromTail, "abc");
  ASSERT_NE(list.findValue(String("b")), nullptr);
  EXPECT_EQ(list.findValue(String("b"))->bytes(), "22");
  EXPECT_EQ(list.find(String("B")), nullptr);  // keys are exact
  EXPECT_TRUE(list.remove(String("c")));
  EXPECT_FALSE(list.remove(String("c")));
  EXPECT_EQ(list.head()->key.bytes(), "b");
  EXPECT_EQ(list.count(), 2);
}

TEST(List, IntegerAndPointerKeysHashToTheirValue) {
  List<Bucket<bool, unsigned int>> set(3);  // 5 slots
  EXPECT_EQ(set.slotCount(), 5);
  // With 5 slots the key modulo 5 picks the slot: 1, 6 and 11 all give 1, and 2 gives 2.
  for (unsigned k : {1u, 6u, 11u, 2u}) set[k] = true;  // 1, 6 and 11 share a slot
  EXPECT_EQ(set.count(), 4);
  // Removing one of three keys in a shared slot must leave the other two reachable.
  EXPECT_TRUE(set.remove(6));
  EXPECT_NE(set.find(1), nullptr);
  EXPECT_NE(set.find(11), nullptr);
  EXPECT_EQ(set.find(6), nullptr);
  EXPECT_EQ(listHash(String("abc")), payloadChecksum("abc"));
  int x;
  List<Bucket<bool, void*>> pointers;
  pointers[&x] = true;
  EXPECT_TRUE(pointers.find(&x)->value);
}

}  // namespace
}  // namespace rp
