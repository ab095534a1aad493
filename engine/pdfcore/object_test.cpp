/*
 * Checks the value that holds one PDF object and the sorted dictionary made of such values. The
 * object tests cover byte storage under copy and move, deep copying, typed views that refuse other
 * kinds, and strict equality. The dictionary tests fill a Dict in two ways, in bulk through
 * FromEntries or key by key through Set, and read the keys back by iteration to check their order.
 */
#include "engine/pdfcore/object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace brisven::pdfcore {
namespace {

TEST(ObjectTest, ByteStringsInlineAndOnHeapKeepTheirBytes) {
  // The explicit length 3 keeps the NUL and the b after it; built from the bare literal, the
  // string would end at the NUL and hold just a.
  for (std::string bytes : {std::string(), std::string("Type"), std::string(14, 'x'),
                            std::string(15, 'y'), std::string("a\0b", 3), std::string(1000, 'z')}) {
    Object name = Object::Name(bytes);
    Object copy = name;
    Object moved = std::move(name);
    EXPECT_EQ(copy.bytes(), bytes);
    EXPECT_EQ(moved.bytes(), bytes);
    EXPECT_EQ(copy.kind(), Kind::Name);
    EXPECT_TRUE(name.is_absent());  // NOLINT(bugprone-use-after-move): moved-from is absent
  }
}

TEST(ObjectTest, CopiesAreDeep) {
  Dict d;
  d.Set("Kids", Object::MakeArray({Object::Reference({3, 0})}));
  Object a = Object::MakeDict(d);
  Object b = a;
  // Changes b two levels down. If the copy shared its Kids array with a, the size read through a
  // would be 2 as well.
  b.AsDict()->Find("Kids")->AsArray()->push_back(Object::Integer(1));
  EXPECT_EQ(a.AsDict()->Get("Kids").AsArray()->size(), 1u);
  EXPECT_EQ(b.AsDict()->Get("Kids").AsArray()->size(), 2u);
  EXPECT_FALSE(a == b);
}

TEST(ObjectTest, TypedViewsRefuseOtherKinds) {
  Object i = Object::Integer(-7);
  EXPECT_EQ(i.AsInteger(), -7);
  EXPECT_EQ(i.AsNumber(), -7.0);
  EXPECT_FALSE(i.AsReal());
  EXPECT_FALSE(i.AsBool());
  EXPECT_EQ(i.AsDict(), nullptr);
  // The two numbers need 23 and 16 bits, so a reference stored in narrower fields would come back
  // changed.
  Object r = Object::Reference({8388607, 65535});
  EXPECT_EQ(r.AsRef(), (Ref{8388607, 65535}));
  EXPECT_FALSE(r.AsInteger());
  Object s = Object::Stream({}, SharedBytes::Own("abc"));
  // DictOf reaches the dictionary of a stream, while AsDict answers null for one, so a non-null
  // AsDict does not also stand for streams.
  EXPECT_NE(s.DictOf(), nullptr);
  EXPECT_EQ(s.AsDict(), nullptr);
  s.SetStreamKind(Kind::ObjectStream);
  EXPECT_EQ(s.kind(), Kind::ObjectStream);
  EXPECT_EQ(s.AsStream()->data.view(), "abc");
}

TEST(ObjectTest, EqualityTellsSignedZerosApart) {
  // Plain doubles compare 0.0 and -0.0 as equal, so equality here has to look at more than the
  // numeric value.
  EXPECT_FALSE(Object::Real(0.0) == Object::Real(-0.0));
  EXPECT_TRUE(Object::Real(-0.0) == Object::Real(-0.0));
  EXPECT_FALSE(Object::Real(1) == Object::Integer(1));
  EXPECT_FALSE(Object::String("a") == Object::HexString("a"));
}

TEST(DictTest, FromEntriesDropsAbsentThenKeepsLastOfRepeatedKey) {
  std::vector<DictEntry> entries;
  entries.push_back({Object::Name("Type"), Object::Name("Page")});
  entries.push_back({Object::Name("A"), Object::Integer(1)});
  entries.push_back({Object::Name("Gone"), Object()});
  entries.push_back({Object::Name("A"), Object::Integer(2)});
  entries.push_back({Object::Name("B"), Object::Integer(1)});
  // B stays 1 although its last entry is absent, because absent entries go before repeats are
  // settled. The other order would lose B and leave two keys.
  entries.push_back({Object::Name("B"), Object()});
  Dict d = Dict::FromEntries(std::move(entries));
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d.Get("A").AsInteger(), 2);
  EXPECT_EQ(d.Get("B").AsInteger(), 1);
  EXPECT_FALSE(d.Has("Gone"));
  std::vector<std::string_view> keys;
  for (const auto& e : d) keys.push_back(e.name());
  EXPECT_EQ(keys, (std::vector<std::string_view>{"A", "B", "Type"}));
}

// Small and large dictionaries are sorted by different means; both keep
// the last of a repeated key and end sorted.
TEST(DictTest, FromEntriesOrdersSmallAndLargeDictionariesAlike) {
  for (int count : {3, 32, 33, 200}) {
    std::vector<DictEntry> entries;
    // Keys arrive from the highest number down, each with i and then -i, so a count of 33 makes 66
    // entries and K5 must end as -5. Order is by bytes, not by number: K10 comes before K2.
    for (int i = count; i-- > 0;) {
      entries.push_back({Object::Name("K" + std::to_string(i)), Object::Integer(i)});
      entries.push_back({Object::Name("K" + std::to_string(i)), Object::Integer(-i)});
    }
    Dict d = Dict::FromEntries(std::move(entries));
    ASSERT_EQ(d.size(), static_cast<size_t>(count)) << count;
    std::vector<std::string_view> keys;
    for (const auto& e : d) keys.push_back(e.name());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << count;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(d.Get("K" + std::to_string(i)).AsInteger(), -i) << count;
    }
  }
}

TEST(DictTest, KeysSortByUnsignedBytesPrefixFirst) {
  Dict d;
  // As a signed char, \xff would be negative and sort first; as the unsigned byte 255 it sorts
  // last.
  for (std::string_view k : {"Typed", "\xff", "Length1", "Type", "Length", "a"}) {
    d.Set(k, Object::Integer(1));
  }
  std::vector<std::string_view> keys;
  for (const auto& e : d) keys.push_back(e.name());
  EXPECT_EQ(keys,
            (std::vector<std::string_view>{"Length", "Length1", "Type", "Typed", "a", "\xff"}));
}

TEST(DictTest, SetReplacesAndAbsentErases) {
  Dict d;
  d.Set("K", Object::Integer(1));
  d.Set("K", Object::Integer(2));
  EXPECT_EQ(d.size(), 1u);
  EXPECT_EQ(d.Get("K").AsInteger(), 2);
  d.Set("K", Object());
  EXPECT_TRUE(d.empty());
  EXPECT_TRUE(d.Get("K").is_absent());
  EXPECT_FALSE(d.Erase("K"));
}

}  // namespace
}  // namespace brisven::pdfcore
