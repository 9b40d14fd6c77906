#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Tables that run over several pages: the page head repeats the head row of a
// table that began on an earlier page, and a word wider than its column breaks
// inside the column. The typesetter in use has no repeating table headers, so the
// table is drawn by a small Typst function that marks where it begins and ends.
namespace velmoran::typeset {

struct TableColumn {
  std::string_view width;  // "auto" or a fraction such as "1fr"
  std::string_view limit;  // the most an auto column may take (a Typst length); "0pt" for fractions
  std::string_view align;  // "left" or "right"
  std::string_view head;   // markup of the head cell
};

// The markup of a table with these columns and rows (each row one markup text per
// column, data already escaped); the last row is where the table ends.
std::string running_table(std::span<const TableColumn> columns, const std::vector<std::vector<std::string>>& rows);

// The "{{SEITENKOPF}}" value: markup for the page head (`set page(header: [...])`)
// that shows the head of the table running over from an earlier page.
std::string page_head();

// The "{{SEITENFUSS}}" value: markup for the page foot, centred: `title` (markup),
// " – Seite n von m".
std::string page_foot(std::string_view title);

}  // namespace velmoran::typeset
