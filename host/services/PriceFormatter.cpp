// PriceFormatter: a small table of store locales and their currency layout.
#include "host/services/PriceFormatter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace host::services {
namespace {

struct CurrencyStyle {
  const char* locale;
  const char* symbol;
  bool symbolFirst;      // "$1.00" rather than "1,00 €"
  const char* grouping;  // thousands separator
  const char* decimal;   // decimal mark
  int decimals;
};

constexpr const char* kNbsp = "\xC2\xA0";  // U+00A0, between amount and a trailing symbol

constexpr CurrencyStyle kStyles[] = {
    {"en_US", "$", true, ",", ".", 2},
    {"en_CA", "$", true, ",", ".", 2},
    {"en_AU", "$", true, ",", ".", 2},
    {"en_GB", "\xC2\xA3", true, ",", ".", 2},
    {"en_IE", "\xE2\x82\xAC", true, ",", ".", 2},
    {"de_DE", "\xE2\x82\xAC", false, ".", ",", 2},
    {"fr_FR", "\xE2\x82\xAC", false, kNbsp, ",", 2},
    {"it_IT", "\xE2\x82\xAC", false, ".", ",", 2},
    {"es_ES", "\xE2\x82\xAC", false, ".", ",", 2},
    {"ja_JP", "\xC2\xA5", true, ",", ".", 0},
    {"ru_RU", "\xE2\x82\xBD", false, kNbsp, ",", 2},
};

constexpr CurrencyStyle kGeneric = {"", "\xC2\xA4", true, ",", ".", 2};

const CurrencyStyle* Find(std::string_view locale) {
  for (const CurrencyStyle& style : kStyles) {
    if (locale == style.locale) return &style;
  }
  return nullptr;
}

}  // namespace

bool PriceFormatter::KnowsLocale(std::string_view locale) {
  return Find(locale) != nullptr;
}

std::string PriceFormatter::FormatCurrency(double amount, std::string_view locale) {
  if (!std::isfinite(amount)) return {};
  const CurrencyStyle* found = Find(locale);
  const CurrencyStyle& style = found != nullptr ? *found : kGeneric;

  double scale = std::pow(10.0, style.decimals);
  // nearbyint rounds half to even in the default rounding mode. Amounts beyond what the
  // integer holds are store prices no one sets; they are clamped rather than overflowing.
  double scaled = std::nearbyint(std::fabs(amount) * scale);
  if (scaled > 9.0e17) scaled = 9.0e17;
  uint64_t units = static_cast<uint64_t>(scaled);
  uint64_t whole = units / static_cast<uint64_t>(scale);
  uint64_t fraction = units % static_cast<uint64_t>(scale);

  std::string digits = std::to_string(whole);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += style.grouping;
    grouped += digits[i];
  }
  if (style.decimals > 0) {
    // fraction < 10^decimals: its digits, led by zeros to the style's width.
    const std::string fractionDigits = std::to_string(fraction);
    grouped += style.decimal;
    grouped.append(static_cast<size_t>(style.decimals) -
                       std::min(fractionDigits.size(), static_cast<size_t>(style.decimals)),
                   '0');
    grouped += fractionDigits;
  }

  std::string out = (amount < 0 && units != 0) ? "-" : "";
  if (style.symbolFirst) {
    out += style.symbol;
    out += grouped;
  } else {
    out += grouped;
    out += kNbsp;
    out += style.symbol;
  }
  return out;
}

}  // namespace host::services
