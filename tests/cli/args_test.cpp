// Option reading of the kuvo subcommands.
#include "cli/args.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kuvo::cli {
namespace {

// Both bounds belong to the range: with 1 to 800, 800 passes while 0 and 801 fail. "8x" is refused
// whole, although its leading 8 would fit.
TEST(ParseIntTest, AcceptsWholeNumbersInRangeOnly) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"800", true}, {"0", false}, {"801", false},
               {"8x", false}, {"", false},  {"-1", false}};
  for (const Case& c : cases) EXPECT_EQ(ParseInt(c.text, 1, 800).has_value(), c.ok) << c.text;
}

TEST(ArgListTest, ValuesAndErrors) {
  const char* argv[] = {"decode", "--rate", "200", "--high-pass", "on", "--gain"};
  // The count must match the array. The subcommand name in argv[0] is passed over, so the first
  // Next() gives "--rate".
  ArgList args(6, const_cast<char**>(argv));
  EXPECT_EQ(args.Next(), "--rate");
  EXPECT_EQ(args.IntValue("--rate", 50, 800), 200);
  EXPECT_EQ(args.Next(), "--high-pass");
  EXPECT_TRUE(args.OnOff("--high-pass"));
  EXPECT_EQ(args.Next(), "--gain");
  // "--gain" is the last word, so no value is left to read; the list still counts as done after
  // the throw.
  EXPECT_THROW(args.Value("--gain"), UsageError);
  EXPECT_TRUE(args.Done());
}

TEST(ArgListTest, NumbersAndTheirRangesReadAsWritten) {
  struct Case {
    const char* text;
    double lo, hi;
    const char* error;  // nullptr: taken
  } cases[] = {
      {"28.8", 1e-12, 1e12, nullptr},
      {"0", 1e-12, 1e12, "--x takes a number from 0.000000000001 to 1000000000000, not '0'"},
      {"1001", 0.01, 1000, "--x takes a number from 0.01 to 1000, not '1001'"},
      {"nan", -90, 89.999999, "--x takes a number from -90 to 89.999999, not 'nan'"},
      {"inf", 0, 8'388'607, "--x takes a number from 0 to 8388607, not 'inf'"},
      {"1e3x", 0, 400, "--x takes a number from 0 to 400, not '1e3x'"},
  };
  for (const Case& c : cases) {
    const char* argv[] = {"sim", c.text};
    ArgList args(2, const_cast<char**>(argv));
    try {
      const double value = args.RealValue("--x", c.lo, c.hi);
      // Reached only when the text was taken, so a case that expects a message fails here.
      EXPECT_EQ(c.error, nullptr) << c.text;
      EXPECT_DOUBLE_EQ(value, std::strtod(c.text, nullptr));
    } catch (const UsageError& e) {
      EXPECT_STREQ(e.what(), c.error ? c.error : "(taken)") << c.text;
    }
  }
}

}  // namespace
}  // namespace kuvo::cli
