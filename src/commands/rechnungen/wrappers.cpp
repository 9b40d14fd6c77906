/*
 * Fills the command catalogue with the invoice commands. Each entry ties a command name to the
 * function that runs it, the database it works on and its named arguments. All but one point
 * straight at an invoice function; the status change goes through a local adapter that turns its
 * text into an enum first.
 */
#include "commands/areas.hpp"
#include "commands/rechnungen/rechnungen.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::rechnungen {

namespace {

// The status text becomes a RechnungStatus before the body runs, so an unknown
// word is refused without touching the database, locked or not.
Result<std::optional<std::int64_t>> change_status_command(db::DatabaseState& db, std::int64_t id,
                                                          const std::string& new_status) {
  // Parsing touches no database, so a bad word returns here before `db` is used.
  auto status = shared::parse_rechnung_status(new_status);
  // The parser's error is plain text; it is moved into a business rule error so that the command
  // fails with an AppError.
  if (!status) return std::unexpected(AppError::business_rule(std::move(status.error())));
  return change_rechnung_status(db, id, *status);
}

}  // namespace

// The strings are the names callers use: renaming a C++ function leaves a command intact, while
// changing a string here changes the interface.
void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  using records::NewRechnungsPosition;
  c.add(define("get_rechnungen", Wrapper, &get_rechnungen, kDb));
  c.add(define("get_rechnung", Wrapper, &get_rechnung, kDb, arg<std::int64_t>("id")));
  c.add(define("get_rechnungen_by_patient", Wrapper, &get_rechnungen_by_patient, kDb, arg<std::int64_t>("patientId")));
  c.add(define("create_rechnung", Wrapper, &create_rechnung, kDb, arg<records::NewRechnung>("rechnung")));
  // The id travels beside the new values as an argument of its own.
  c.add(define("update_rechnung", Wrapper, &update_rechnung, kDb, arg<std::int64_t>("id"),
               arg<records::UpdateRechnung>("rechnung")));
  c.add(define("delete_rechnung", Wrapper, &delete_rechnung, kDb, arg<std::int64_t>("id")));
  c.add(define("send_rechnung", Wrapper, &send_rechnung, kDb, arg<std::int64_t>("id")));
  // Bound to the adapter, not to the function that shares the command's name, because `newStatus`
  // arrives as text. The arguments stand in the order of the adapter's parameters after `db`: id,
  // then status.
  c.add(define("change_rechnung_status", Wrapper, &change_status_command, kDb, arg<std::int64_t>("id"),
               arg<std::string>("newStatus")));
  c.add(define("calculate_rechnung_total", Wrapper, &calculate_rechnung_total, kDb, arg<std::int64_t>("rechnungId")));
  c.add(define("get_rechnungs_positionen", Wrapper, &get_rechnungs_positionen, kDb, arg<std::int64_t>("rechnungId")));
  c.add(define("create_rechnungs_position", Wrapper, &create_rechnungs_position, kDb,
               arg<NewRechnungsPosition>("position")));
  c.add(define("update_rechnungs_position", Wrapper, &update_rechnungs_position, kDb, arg<std::int64_t>("id"),
               arg<NewRechnungsPosition>("position")));
  c.add(define("delete_rechnungs_position", Wrapper, &delete_rechnungs_position, kDb, arg<std::int64_t>("id")));
  c.add(define("get_ueberfaellige_rechnungen", Wrapper, &get_ueberfaellige_rechnungen, kDb));
  // Here `patientId` is optional, unlike in get_rechnungen_by_patient.
  c.add(define("get_unbilled_sitzungen", Wrapper, &get_unbilled_sitzungen, kDb,
               arg<std::optional<std::int64_t>>("patientId")));
  c.add(define("calculate_sitzung_betrag", Wrapper, &calculate_sitzung_betrag, kDb, arg<std::int64_t>("sitzungId")));
}

}  // namespace velmoran::commands::rechnungen
