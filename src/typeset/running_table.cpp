#include "typeset/running_table.hpp"

#include <fmt/format.h>

namespace velmoran::typeset {

namespace {

// Auto columns are as wide as their widest cell (plus the cells' inset of 5pt on
// each side), at most their limit; the copy of the head row that the page head
// shows is laid out with exactly these widths. The first head cell carries the
// copy and marks where the table begins, the first cell of the last row marks
// where it ends.
// A word can only be wider than its column in a fraction column or in an auto
// column held at its limit; a word wider than the narrowest of those gets a break
// opportunity after every character (where it fits, nothing changes). Only words
// with at least as many characters as that width holds of the narrowest letter
// are measured: shorter ones always fit. One rule for the whole table: a rule per
// cell costs the typesetter several times the table itself.
constexpr std::string_view kDefinition =
    "#let velmoran-tabelle(spalten: (), grenzen: (), ausrichtung: (), ..zeilen) = layout(platz => style(st => {\n"
    "  let alle = zeilen.pos()\n"
    "  let natur = spalten.enumerate().map(((i, s)) => if s == auto {\n"
    "    calc.max(..alle.map(z => measure(z.at(i), st).width)) + 10pt\n"
    "  } else { s })\n"
    "  let breiten = natur.enumerate().map(((i, b)) => if type(b) == length { calc.min(grenzen.at(i), b) } else { b "
    "})\n"
    "  let fest = breiten.filter(b => type(b) == length).sum(default: 0pt)\n"
    "  let anteil = calc.max(platz.width - fest, 0pt) / calc.max(1, breiten.filter(b => type(b) != length).len())\n"
    "  let engste = natur.enumerate().map(((i, b)) => if type(b) != length { anteil } else if b > grenzen.at(i) {\n"
    "    grenzen.at(i)\n"
    "  } else { platz.width }).fold(platz.width, calc.min) - 11pt\n"
    "  let laenge = str(calc.max(2, calc.floor(engste / (measure([i], st).width * 0.8))))\n"
    "  show regex(\"[^\\\\s\\\\u{200b}]{\" + laenge + \",}\"): w => if measure(w, st).width > engste {\n"
    "    w.text.clusters().join(sym.zws)\n"
    "  } else { w }\n"
    "  let kopf = alle.first()\n"
    "  let rumpf = alle.slice(1)\n"
    "  let kopie = table(columns: breiten, align: ausrichtung, stroke: 0.5pt, ..kopf)\n"
    "  table(columns: breiten, align: ausrichtung, stroke: 0.5pt,\n"
    "    [#kopf.first()#metadata(kopie) <velmoran-tabelle-anfang>#if rumpf.len() == 0 "
    "[#metadata(none) <velmoran-tabelle-ende>]],\n"
    "    ..kopf.slice(1),\n"
    "    ..rumpf.slice(0, calc.max(rumpf.len() - 1, 0)).flatten(),\n"
    "    ..(if rumpf.len() > 0 {\n"
    "      ([#rumpf.last().first()#metadata(none) <velmoran-tabelle-ende>],) + rumpf.last().slice(1)\n"
    "    } else { () }),\n"
    "  )\n"
    "}))\n";

// A Typst array of these items ("(a, b)"; one item keeps its trailing comma).
std::string array(const std::vector<std::string>& items) {
  std::string out = "(";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out + (items.size() == 1 ? ",)" : ")");
}

std::string array(std::span<const TableColumn> columns, std::string_view TableColumn::*field, bool content) {
  std::vector<std::string> items;
  for (const auto& c : columns) items.push_back(content ? "[" + std::string(c.*field) + "]" : std::string(c.*field));
  return array(items);
}

}  // namespace

std::string running_table(std::span<const TableColumn> columns, const std::vector<std::vector<std::string>>& rows) {
  std::string out(kDefinition);
  out += "#velmoran-tabelle(\n";
  out += "  spalten: " + array(columns, &TableColumn::width, false) + ",\n";
  out += "  grenzen: " + array(columns, &TableColumn::limit, false) + ",\n";
  out += "  ausrichtung: " + array(columns, &TableColumn::align, false) + ",\n";
  out += "  " + array(columns, &TableColumn::head, true) + ",\n";
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    cells.reserve(row.size());
    for (const auto& cell : row) cells.push_back("[" + cell + "]");
    out += "  " + array(cells) + ",\n";
  }
  out += ")";
  return out;
}

std::string page_head() {
  return "#locate(loc => {\n"
         "  let anfaenge = query(<velmoran-tabelle-anfang>, loc)\n"
         "  let enden = query(<velmoran-tabelle-ende>, loc)\n"
         "  for (i, a) in anfaenge.enumerate() {\n"
         "    if i < enden.len() and a.location().page() < loc.page() and enden.at(i).location().page() >= loc.page() "
         "{\n"
         "      align(bottom, a.value)\n"
         "    }\n"
         "  }\n"
         "})";
}

std::string page_foot(std::string_view title) {
  return fmt::format(
      "#align(center, text(size: 9pt, fill: gray)[{} – Seite #counter(page).display() von "
      "#locate(loc => counter(page).final(loc).first())])",
      title);
}

}  // namespace velmoran::typeset
