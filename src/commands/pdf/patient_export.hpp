#pragma once
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "typeset/patientenakte.hpp"

// The machine-readable copy of a patient record (format version "1.0").
namespace velmoran::commands::pdf {

// The export object, two-space indented, no line feed at the end; texts exactly as
// stored. Text that is not valid UTF-8 fails with Internal rather than being altered.
Result<std::string> patient_export_json(const typeset::PatientenakteData& data, std::string_view export_datum);

}  // namespace velmoran::commands::pdf
