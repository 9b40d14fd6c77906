#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "records/documents.hpp"

// Pieces every document filler shares: placeholder replacement, escaping of data
// for Typst markup, German long dates, amounts and the blocks several documents
// place (logo, practice header).
namespace velmoran::typeset {

// Shown where a value is missing (U+2013).
inline constexpr std::string_view kDash = "\u2013";

// `text` with every occurrence of `placeholder` replaced by `value`, left to right,
// occurrences not overlapping; the value is inserted as it is.
std::string replace_placeholder(std::string_view text, std::string_view placeholder, std::string_view value);

// `text` as Typst markup that typesets to exactly these characters: every ASCII
// punctuation character gets a backslash in front of it. Escaping all of them (not
// only the ones that start code) means data can never open code, math, raw text,
// labels, references, comments, emphasis, headings or list items — a German date
// "15. Januar 2024" at the start of a line or a cell would otherwise be a numbered
// list item — and cannot spell a placeholder that a later filling step replaces.
std::string escape_markup(std::string_view text);

// `text` as the body of a Typst string literal (between double quotes).
std::string escape_string_literal(std::string_view text);

// "2024-01-15" as "15. Januar 2024"; text not in the form year-month-day comes back
// unchanged (the day is not checked against the month; the year is copied).
std::string format_german_date(std::string_view date);

// Two decimals after a decimal point, no grouping, a minus sign when negative.
std::string format_amount(double value);

// The file extension of a stored logo's MIME type ("png" for every unknown type).
std::string_view logo_extension(std::string_view mime_type);
// "praxis_logo." + extension: the virtual file the logo block names.
std::string logo_file_name(std::string_view extension);
// The "{{LOGO}}" value: the image call for the logo file, or empty without a logo.
std::string logo_block(const std::optional<std::string>& logo_file);

// The "{{PRAXIS_HEADER}}" value: empty without practice data; the tax number line
// only when `with_steuernummer` (the invoice).
std::string praxis_header(const std::optional<records::PraxisStammdaten>& praxis, bool with_steuernummer);

// The "{{BANK_DETAILS}}" value: empty without practice data or without bank name,
// IBAN and BIC; opened by a vertical space of `space_above` (a Typst length).
std::string bank_details(const std::optional<records::PraxisStammdaten>& praxis, std::string_view space_above);

// Whether an optional text is there and not empty.
inline bool filled(const std::optional<std::string>& v) { return v && !v->empty(); }

}  // namespace velmoran::typeset
