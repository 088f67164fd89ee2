// Tests of the currency texts of store locales.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/services/PriceFormatter.h"

namespace host::services {
namespace {

// Checks FormatCurrency against exact UTF-8 texts for several locales, then its results for
// amounts that are not finite or are huge, and the locale lookup. Each test calls static functions
// and shares no state.
TEST(PriceFormatterTest, FormatsAmountsInTheLocalesCurrencyStyle) {
  struct Case {
    double amount;
    const char* locale;
    const char* text;
  };
  // Literals are split after a byte escape when a digit follows, because a hex escape takes in
  // every hex digit after it: "\xA3" joined to "0.99" would read as \xA30. 0.125 is exact in
  // binary, so it is a true tie and gives 0.12.
  const Case cases[] = {
      {0.99, "en_US", "$0.99"},
      {1234.5, "en_US", "$1,234.50"},
      {1234567.0, "en_US", "$1,234,567.00"},
      {0.99, "en_GB",
       "\xC2\xA3"
       "0.99"},
      {2.99, "de_DE", "2,99\xC2\xA0\xE2\x82\xAC"},
      {1999.0, "de_DE", "1.999,00\xC2\xA0\xE2\x82\xAC"},
      {1999.0, "fr_FR",
       "1\xC2\xA0"
       "999,00\xC2\xA0\xE2\x82\xAC"},
      {120.0, "ja_JP",
       "\xC2\xA5"
       "120"},
      {120.5, "ja_JP",
       "\xC2\xA5"
       "120"},                    // half to even at whole yen
      {0.125, "en_US", "$0.12"},  // half to even at cents
      {-1.0, "en_US", "-$1.00"},
      {0.0, "en_US", "$0.00"},
      {0.99, "xx_YY",
       "\xC2\xA4"
       "0.99"},  // unknown locale: the generic currency sign
      {0.99, "",
       "\xC2\xA4"
       "0.99"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PriceFormatter::FormatCurrency(c.amount, c.locale), c.text) << c.amount << " " << c.locale;
  }
}

TEST(PriceFormatterTest, AmountsThatAreNotFiniteGiveNoText) {
  EXPECT_EQ(PriceFormatter::FormatCurrency(std::nan(""), "en_US"), "");
  EXPECT_EQ(PriceFormatter::FormatCurrency(std::numeric_limits<double>::infinity(), "en_US"), "");
  // 1e300 is finite, so it must give some text; which text is left open.
  EXPECT_FALSE(PriceFormatter::FormatCurrency(1e300, "en_US").empty())
      << "huge amounts are clamped, not undefined";
}

TEST(PriceFormatterTest, KnowsItsLocales) {
  EXPECT_TRUE(PriceFormatter::KnowsLocale("en_US"));
  // The lookup is case-sensitive.
  EXPECT_FALSE(PriceFormatter::KnowsLocale("en_us"));
}

}  // namespace
}  // namespace host::services
