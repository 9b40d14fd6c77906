#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "db/database_state.hpp"
#include "error/app_error.hpp"

// Writing of exported documents under Documents/Velmoran.
namespace velmoran::commands::pdf {

// `text` with every character that is not an ASCII letter, ASCII digit or "-"
// replaced by "_" (so a number can never leave the export folder).
std::string sanitize_number_for_filename(std::string_view text);

// Writes `bytes` as Documents/Velmoran/<folder>/<file_name>, creating missing
// folders. The bytes go to a temporary file in the same folder, are flushed and
// then renamed over an existing file of that name, so a failed export never leaves
// a partial document. Only a file the store exported for the same `owner` (the
// document, such as "rechnung 5") is replaced; any other file of that name is kept
// and the export takes the name with "-2", "-3", … before the extension. Returns
// the full path.
Result<std::string> write_export(db::DatabaseState& db, std::string_view folder, std::string_view file_name,
                                 std::string_view owner, std::span<const std::uint8_t> bytes);

// Removes the temporary files of exports that a crash cut off (".<name>.new" in the
// export folders under Documents/Velmoran), but none in a folder another process is
// exporting into; the folders themselves are not created.
void remove_interrupted_exports();

}  // namespace velmoran::commands::pdf
