// PriceFormatter: formats an amount as the currency text of a store locale ("en_US" gives
// "$0.99", "de_DE" gives "0,99 €"), as the phone's number formatter does in currency style.
// The store stand-in's products carry such a locale and the engine's payment manager formats
// their prices with it. Stands on the standard library only.
#pragma once

#include <string>
#include <string_view>

namespace host::services {

class PriceFormatter {
 public:
  // Locales not in the built-in table use the generic currency sign "¤" before the amount,
  // with two decimals and the English separators. Rounding is half-to-even at the currency's
  // precision; a negative amount gets a leading '-'; a value that is not finite gives "".
  static std::string FormatCurrency(double amount, std::string_view locale);
  // True when the locale has its own entry in the table.
  static bool KnowsLocale(std::string_view locale);
};

}  // namespace host::services
