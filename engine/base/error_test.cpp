/*
 * Checks that wrapping an error builds up its text while a payload deep in the chain stays
 * findable.
 */
#include "engine/base/error.h"

#include <gtest/gtest.h>

namespace brisven::base {
namespace {

struct CodeCarrier {
  std::string code;
};

TEST(ErrorTest, WrapKeepsChainAndPayload) {
  Error root("disk full");
  Error carried = Error::WithPayload(root, CodeCarrier{"E008"});
  EXPECT_EQ(carried.text(), "disk full");
  Error wrapped = Error::Wrap("PDF processing failed", Error::Wrap("write", carried));
  EXPECT_EQ(wrapped.text(), "PDF processing failed: write: disk full");
  // The payload sits two causes below `wrapped`, so Find has to walk past both wrappers to reach
  // it.
  ASSERT_NE(wrapped.Find<CodeCarrier>(), nullptr);
  EXPECT_EQ(wrapped.Find<CodeCarrier>()->code, "E008");
  EXPECT_EQ(Error("plain").Find<CodeCarrier>(), nullptr);
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_EQ(wrapped.cause()->text(), "write: disk full");
}

}  // namespace
}  // namespace brisven::base
