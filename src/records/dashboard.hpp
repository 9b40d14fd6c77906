#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/field.hpp"
#include "records/billing.hpp"
#include "records/practice.hpp"

// What the dashboard shows, read in one go: its counters and the few entries of
// its lists, cut and ordered as the full lists would be.
namespace velmoran::records {

// The session that names an appointment's patient: the first of its sessions in
// the order of the session list.
struct TerminSitzung {
  std::int64_t termin_id = 0;
  std::string patient_name;

  static constexpr std::string_view kName = "TerminSitzung";
  static constexpr auto fields() {
    using R = TerminSitzung;
    return std::tuple{field("terminId", &R::termin_id), field("patientName", &R::patient_name)};
  }
  bool operator==(const TerminSitzung&) const = default;
};

struct DashboardSummary {
  std::int64_t patienten_count = 0;
  std::int64_t laufende_therapien_count = 0;
  std::vector<Therapie> therapien_nahe_limit;  // running, >= 80 % of the planned sessions, list order
  std::int64_t offene_rechnungen_count = 0;
  std::vector<Rechnung> aelteste_offene_rechnungen;  // open invoices, oldest invoice date first
  std::int64_t ueberfaellige_count = 0;
  std::vector<UeberfaelligeRechnung> ueberfaellige;  // most days overdue first
  std::vector<TerminSitzung> termin_sitzungen;       // one per appointment of the day that has a session

  static constexpr std::string_view kName = "DashboardSummary";
  static constexpr auto fields() {
    using R = DashboardSummary;
    return std::tuple{field("patientenCount", &R::patienten_count),
                      field("laufendeTherapienCount", &R::laufende_therapien_count),
                      field("therapienNaheLimit", &R::therapien_nahe_limit),
                      field("offeneRechnungenCount", &R::offene_rechnungen_count),
                      field("aeltesteOffeneRechnungen", &R::aelteste_offene_rechnungen),
                      field("ueberfaelligeCount", &R::ueberfaellige_count),
                      field("ueberfaellige", &R::ueberfaellige),
                      field("terminSitzungen", &R::termin_sitzungen)};
  }
  bool operator==(const DashboardSummary&) const = default;
};

}  // namespace velmoran::records
