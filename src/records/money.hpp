#pragma once
// Money as whole cents. Amounts travel and are stored as euro doubles; each one
// is rounded to cents once, half away from zero, from the decimal it was written
// as (the shortest text that reads back as the same double), so 1.005 is 1.01 €
// here, on the page and on paper alike. Totals are sums of cents.
#include <cstdint>
#include <optional>
#include <string>

namespace velmoran::records {

// The GOÄ point value: 5.82873 cent per point, in euros and as 582873 × 10^-5 cent.
inline constexpr double kGoaPunktwert = 0.0582873;
inline constexpr std::int64_t kGoaPunktwertE5Cent = 582873;

// The amount in whole cents; nullopt for a value that is not finite or beyond
// any amount (more than 10^15 euros).
std::optional<std::int64_t> to_cents(double euros);

// Euros of a cent count: the double nearest to cents / 100.
inline double from_cents(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

// The GOÄ fee in whole cents: points × 5.82873 ct × factor, rounded once (half
// away from zero), the factor taken as the decimal it was written as, so 1521
// points at 1.0 are 88.65 € and 750 points at 2.3 are 100.55 €. nullopt for a
// factor that is not finite or a fee beyond any amount.
std::optional<std::int64_t> goa_fee_cents(std::int64_t punktzahl, double faktor);

// A line's amount in whole cents: a single fee that is the simple rate of a
// whole number of points is priced from those points (goa_fee_cents), any other
// single fee is single fee × factor, rounded once; nullopt as for goa_fee_cents.
// The page prices its lines by the same rule.
std::optional<std::int64_t> line_amount_cents(double einzelbetrag, double faktor);

// Whether the factor has at most two decimals as it was written (2.3, 2.35; not
// 2.345): a factor is typed, stored, priced and printed with two.
bool two_decimals(double faktor);

// The refusal of a factor with more decimals, the same at the page's fields.
inline constexpr const char* kFaktorDecimals = "Der Steigerungsfaktor darf höchstens zwei Nachkommastellen haben.";

// `euros` rounded to whole cents (as a double); a value to_cents refuses stays as it is.
double round_to_cents(double euros);

// "12.34", "-0.50", "1234.00": two decimals, decimal point, no grouping.
std::string format_cents(std::int64_t cents);

// "1.234,56 €", "-0,50 €": the German form, for texts the user reads.
std::string german_euros(std::int64_t cents);

}  // namespace velmoran::records
