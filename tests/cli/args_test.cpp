// Option reading of the kuvo subcommands.
#include "cli/args.h"

#include <gtest/gtest.h>

namespace kuvo::cli {
namespace {

TEST(ParseIntTest, AcceptsWholeNumbersInRangeOnly) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"800", true}, {"0", false}, {"801", false}, {"8x", false}, {"", false}, {"-1", false}};
  for (const Case& c : cases) EXPECT_EQ(ParseInt(c.text, 1, 800).has_value(), c.ok) << c.text;
}

TEST(ArgListTest, ValuesAndErrors) {
  const char* argv[] = {"decode", "--rate", "200", "--high-pass", "on", "--gain"};
  ArgList args(6, const_cast<char**>(argv));
  EXPECT_EQ(args.Next(), "--rate");
  EXPECT_EQ(args.IntValue("--rate", 50, 800), 200);
  EXPECT_EQ(args.Next(), "--high-pass");
  EXPECT_TRUE(args.OnOff("--high-pass"));
  EXPECT_EQ(args.Next(), "--gain");
  EXPECT_THROW(args.Value("--gain"), UsageError);
  EXPECT_TRUE(args.Done());
}

}  // namespace
}  // namespace kuvo::cli
