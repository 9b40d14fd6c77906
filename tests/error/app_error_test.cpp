/*
 * Pins down how application errors look to callers and how errors from SQLite, ZIP, input/output,
 * the pool and the network turn into them. The first test compares both written forms of an error
 * character for character. The conversion tests feed in lower-level errors, the SQL ones mostly
 * raised by real statements in a throwaway in-memory database, and use a log capture to check
 * which conversions write a line and which stay silent.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "error/app_error.hpp"
#include "helpers/log_capture.hpp"

using namespace velmoran;

namespace {

// The error a real statement raises, as the access layer reports it.
DbError sqlite_failure(const char* setup, const char* failing) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  // SQLite enforces foreign keys only on connections that ask for it; without this the insert of 5
  // into c would succeed and there would be no error to convert.
  sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  EXPECT_EQ(sqlite3_exec(db, setup, nullptr, nullptr, nullptr), SQLITE_OK);
  const int rc = sqlite3_exec(db, failing, nullptr, nullptr, nullptr);
  // The message belongs to the connection, so it has to be read before the close and before
  // another call replaces it.
  DbError e{DbError::Kind::Sqlite, rc, sqlite3_errmsg(db)};
  sqlite3_close(db);
  return e;
}

}  // namespace

TEST(AppError, JsonFormAndTextForm) {
  struct Case {
    AppError error;
    const char* json;
    const char* text;
  };
  // Errors without details leave that member out altogether, and details comes before type because
  // whole strings are compared. The id -1 shows that a negative id is printed like any other.
  const std::vector<Case> cases = {
      {AppError::wrong_password(), R"({"type":"WrongPassword"})", "Wrong password. Please try again."},
      {AppError::database_not_initialized(), R"({"type":"DatabaseNotInitialized"})",
       "Database is not initialized. Please unlock the database first."},
      {AppError::database_lock_failed(), R"({"type":"DatabaseLockFailed"})", "Failed to acquire database lock"},
      {AppError::not_found("Patient", 42), R"({"details":{"entity":"Patient","id":42},"type":"NotFound"})",
       "Patient with id 42 not found"},
      {AppError::not_found("Patient", -1), R"({"details":{"entity":"Patient","id":-1},"type":"NotFound"})",
       "Patient with id -1 not found"},
      {AppError::validation("Beschreibung darf nicht leer sein"),
       R"({"details":"Beschreibung darf nicht leer sein","type":"Validation"})",
       "Validation error: Beschreibung darf nicht leer sein"},
      {AppError::pdf_generation("x"), R"({"details":"x","type":"PdfGeneration"})", "PDF generation failed: x"},
      {AppError::serialization("y"), R"({"details":"y","type":"Serialization"})", "Serialization error: y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_json().dump(), c.json);
    EXPECT_EQ(c.error.to_string(), c.text);
  }
}

TEST(AppError, SqlConversions) {
  velmoran::test::LogCapture log;
  const AppError no_row = from_sql_error(DbError::no_rows());
  // A missing row names neither table nor id, so the conversion fills in "Record" and 0.
  EXPECT_EQ(no_row, AppError::not_found("Record", 0));
  EXPECT_TRUE(log.lines().empty());

  const DbError unique =
      sqlite_failure("CREATE TABLE t(a UNIQUE); INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (1)");
  EXPECT_EQ(from_sql_error(unique), AppError::constraint_violation("UNIQUE constraint failed: t.a"));
  const DbError fk = sqlite_failure("CREATE TABLE p(id INTEGER PRIMARY KEY); CREATE TABLE c(p REFERENCES p(id))",
                                    "INSERT INTO c VALUES (5)");
  EXPECT_EQ(from_sql_error(fk), AppError::constraint_violation("FOREIGN KEY constraint failed"));
  // The streamed front() is evaluated only when the expectation fails, that is when there is a
  // line to show.
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();

  const DbError check = sqlite_failure("CREATE TABLE t(a CHECK (a > 0))", "INSERT INTO t VALUES (0)");
  // UNIQUE, foreign key and CHECK failures reach the conversion with the same result code, so the
  // message text tells them apart. A CHECK failure stays a general SQL error and is the first one
  // here to be logged.
  EXPECT_EQ(from_sql_error(check), AppError::sql(check.message));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("[ERROR][velmoran_lib::error] Database error: CHECK constraint failed"),
            std::string::npos)
      << log.lines()[0];

  // The words in lower case are not the constraint message.
  EXPECT_EQ(from_sql_error(DbError{DbError::Kind::Sqlite, 1, "unique constraint"}).kind(), AppError::Kind::Sql);
}

TEST(AppError, OtherConversionsLogAsPrescribed) {
  velmoran::test::LogCapture log;
  EXPECT_EQ(from_zip_error("bad entry"), AppError::file_system("ZIP error: bad entry"));
  EXPECT_TRUE(log.lines().empty());

  const AppError io = from_io_error(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(io.kind(), AppError::Kind::FileSystem);
  // The system's number is appended to its message; a missing file is error 2 on Linux.
  EXPECT_EQ(io.details(), "No such file or directory (os error 2)");
  EXPECT_EQ(from_pool_error(PoolError{"timed out waiting for connection"}),
            AppError::database_connection("timed out waiting for connection"));
  EXPECT_EQ(from_network_error("timeout"), AppError::network("timeout"));
  EXPECT_EQ(validation_error("kurz"), AppError::validation("kurz"));
  // Four conversions have run since the log was last empty, but validation_error adds no line,
  // which leaves input/output, pool and network in call order.
  ASSERT_EQ(log.lines().size(), 3u);
  EXPECT_NE(log.lines()[0].find("[ERROR][velmoran_lib::error] File system error: No such file"), std::string::npos);
  EXPECT_NE(log.lines()[1].find("Database connection pool error: timed out"), std::string::npos);
  EXPECT_NE(log.lines()[2].find("Network error: timeout"), std::string::npos);
}
