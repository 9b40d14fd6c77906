/*
 * Exports one patient's record to a file, either as a typeset PDF or as JSON. Both functions load
 * the record, build the content in memory, write it under the same folder and log the id with the
 * time taken. A failed step returns its error at once, so the log line appears just for finished
 * exports.
 */
#include "commands/pdf/patientenakte/patientenakte.hpp"

#include <chrono>
#include <span>

#include "commands/pdf/export_file.hpp"
#include "host/clock.hpp"
#include "host/logging.hpp"
#include "typeset/compile.hpp"
#include "commands/pdf/loaders.hpp"
#include "commands/pdf/patient_export.hpp"
#include "typeset/patientenakte.hpp"

namespace velmoran::commands::pdf::patientenakte {

namespace {

constexpr std::string_view kLogTarget = "velmoran_lib::commands::pdf::patientenakte";
constexpr std::string_view kFolder = "Patientenakten";

// The steady clock keeps a change of the system time from distorting the duration. Fractions are
// cut off: 1999.9 ms gives 1999.
long long elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// This is a view without a copy, so the string has to outlive the span.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Result<std::string> export_patient_pdf(host::Application&, db::DatabaseState& db, std::int64_t patient_id) {
  const auto start = std::chrono::steady_clock::now();
  // The load itself records the READ audit row, so that row is written even when compiling or
  // saving the PDF fails later.
  auto data = velmoran::commands::pdf::load_patientenakte_data(db, patient_id);
  if (!data) return std::unexpected(data.error());
  const std::string markup =
      velmoran::typeset::fill_patientenakte_template(*data, host::local_now_as("%d.%m.%Y %H:%M"));
  auto pdf = velmoran::typeset::compile_pdf(markup);
  if (!pdf) return std::unexpected(pdf.error());
  auto path = write_export(
      db, kFolder,
      velmoran::typeset::patientenakte_file_name(data->patient.name, host::local_now_as("%Y-%m-%d"), ".pdf"),
      "patient " + std::to_string(patient_id), *pdf);
  if (!path) return std::unexpected(path.error());
  // The id only: names are health data and stay out of the log.
  log::infof(kLogTarget, "Patient file PDF exported for patient id={} in {}ms", data->patient.id, elapsed_ms(start));
  return path;
}

Result<std::string> export_patient_json(host::Application&, db::DatabaseState& db, std::int64_t patient_id) {
  const auto start = std::chrono::steady_clock::now();
  // Uses the same loader as the PDF, so a missing "Patientenakte" template also stops the JSON
  // export, although the template is not part of it.
  auto data = velmoran::commands::pdf::load_patientenakte_data(db, patient_id);
  if (!data) return std::unexpected(data.error());
  auto text = velmoran::commands::pdf::patient_export_json(*data, host::local_now_as("%Y-%m-%dT%H:%M:%S"));
  if (!text) return std::unexpected(text.error());
  auto path = write_export(
      db, kFolder,
      velmoran::typeset::patientenakte_file_name(data->patient.name, host::local_now_as("%Y-%m-%d"), ".json"),
      "patient " + std::to_string(patient_id), bytes_of(*text));
  if (!path) return std::unexpected(path.error());
  log::infof(kLogTarget, "Patient file JSON exported for patient id={} in {}ms", data->patient.id, elapsed_ms(start));
  return path;
}

}  // namespace velmoran::commands::pdf::patientenakte
