#include "db/patient_search.hpp"

#include "text/fold.hpp"

namespace velmoran::db {

PatientFolds fold_patient(std::string_view name, std::string_view ort, const std::optional<std::string>& telefon) {
  PatientFolds f{text::search_fold(name), text::search_fold(ort), std::nullopt};
  if (telefon) f.telefon = text::phone_fold(*telefon);
  return f;
}

DbStatus fold_pending_patients(Connection& conn) {
  {
    auto any = conn.prepare("SELECT EXISTS (SELECT 1 FROM patients_search_pending)");
    if (!any) return std::unexpected(std::move(any.error()));
    if (auto r = any->expect_row(); !r) return r;
    if (any->int64(0) == 0) return {};
  }
  auto tx = Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  {
    // A note without its patient (deleted while the trigger was missing) just goes.
    auto read = conn.prepare(
        "SELECT p.id, p.name, p.ort, p.telefon FROM patients_search_pending n JOIN patients p ON p.id = n.id");
    if (!read) return std::unexpected(std::move(read.error()));
    auto write = conn.prepare("UPDATE patients SET folded_name = ?, folded_ort = ?, folded_telefon = ? WHERE id = ?");
    if (!write) return std::unexpected(std::move(write.error()));
    // The rows are read before any is written: a write under an open read of the
    // same table could meet its row again.
    struct Pending {
      std::int64_t id;
      PatientFolds folds;
    };
    std::vector<Pending> pending;
    for (;;) {
      auto has = read->step();
      if (!has) return std::unexpected(std::move(has.error()));
      if (!*has) break;
      pending.push_back({read->int64(0), fold_patient(read->text_view(1), read->text_view(2), read->optional_text(3))});
    }
    read->reset();
    for (const auto& p : pending) {
      write->bind(1, p.folds.name).bind(2, p.folds.ort).bind(3, p.folds.telefon).bind(4, p.id);
      if (auto r = write->run(); !r) return r;
      write->reset();
    }
  }
  if (auto r = conn.exec("DELETE FROM patients_search_pending"); !r) return r;
  return tx->commit();
}

}  // namespace velmoran::db
