// The issued invoice number's one form: what issuing writes, a restore reads back.
#include "records/invoice_number.hpp"

#include <gtest/gtest.h>

namespace {

using velmoran::records::invoice_number;
using velmoran::records::parse_invoice_number;

TEST(InvoiceNumber, WrittenAsReadBack) {
  EXPECT_EQ(invoice_number(2026, 7), "2026-0007");
  EXPECT_EQ(invoice_number(2026, 12345), "2026-12345");
  for (const auto& [year, n] : {std::pair{2026, 1LL}, {2026, 9999LL}, {1999, 10000LL}})
    EXPECT_EQ(parse_invoice_number(invoice_number(year, n)), (std::pair<int, std::int64_t>{year, n}));
  for (const char* other : {"ENTWURF-3", "TEMP", "2026-007", "2026/0007", "26-000007", "2026-0007a", ""})
    EXPECT_EQ(parse_invoice_number(other), std::nullopt) << other;
}

}  // namespace
