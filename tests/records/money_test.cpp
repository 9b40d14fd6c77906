// Whole cents from euro doubles: half away from zero, from the decimal a value
// is written as.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/money.hpp"

namespace velmoran::records {
namespace {

TEST(Money, CentsHalfAwayFromZeroFromTheWrittenDecimal) {
  const struct {
    double euros;
    std::optional<std::int64_t> cents;
  } table[] = {
      {10.004, 1000},
      {10.005, 1001},
      {1.005, 101},
      {-1.005, -101},
      {2.675, 268},
      {0.125, 13},
      {-0.004, 0},
      {1e-7, 0},
      {43.72, 4372},
      {1234567.895, 123456790},
      {1e13, 1'000'000'000'000'000},
      {1e16, std::nullopt},
      {std::nan(""), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& c : table) EXPECT_EQ(to_cents(c.euros), c.cents) << c.euros;
}

TEST(Money, FormatsCentsWithTwoDecimals) {
  EXPECT_EQ(format_cents(0), "0.00");
  EXPECT_EQ(format_cents(-1), "-0.01");
  EXPECT_EQ(format_cents(123450), "1234.50");
  EXPECT_EQ(format_cents(-4372), "-43.72");
}

}  // namespace
}  // namespace velmoran::records
