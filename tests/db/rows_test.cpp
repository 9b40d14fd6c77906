#include <gtest/gtest.h>

#include "db/query.hpp"
#include "host/logging.hpp"

using namespace velmoran;

TEST(Rows, TextTakesNumbersAsTextNumbersStayStrict) {
  log::set_stdout_enabled(false);
  auto conn = db::Connection::open(":memory:");
  ASSERT_TRUE(conn);
  auto st = conn->prepare("SELECT 42, 2.5, 'x', NULL, 7, 'abc', x'00'");
  ASSERT_TRUE(st && st->step().value());
  db::Row row(*st);
  EXPECT_EQ(row.text(0).value(), "42");
  EXPECT_EQ(row.text(1).value(), "2.5");
  EXPECT_EQ(row.text(2).value(), "x");
  EXPECT_EQ(row.opt_text(3).value(), std::nullopt);
  EXPECT_EQ(row.int64(4).value(), 7);
  EXPECT_EQ(row.real(4).value(), 7.0);
  EXPECT_EQ(row.opt_int64(3).value(), std::nullopt);

  auto kind = [](auto r) { return r ? AppError::Kind::Internal : r.error().kind(); };
  EXPECT_EQ(kind(row.int64(5)), AppError::Kind::Sql);
  EXPECT_EQ(kind(row.int64(1)), AppError::Kind::Sql);
  EXPECT_EQ(kind(row.real(5)), AppError::Kind::Sql);
  EXPECT_EQ(kind(row.text(3)), AppError::Kind::Sql);
  EXPECT_EQ(kind(row.text(6)), AppError::Kind::Sql);
  EXPECT_EQ(row.int64(5).error().details(), "Invalid column type Text at index: 5, name: 'abc'");
  log::set_stdout_enabled(true);
}
