/*
 * Carries series data between the reader's, the results' and the writers' types. seriesvalues
 * pairs one row of the series file with the header names; once that list is in an outcome's
 * series, tablerow spreads it over the table's columns and seriespoint takes its first value as x.
 * For an outcome with an error both stop early, before the cell and the fit's numbers are read.
 * Nothing is shared between calls.
 */
#include "cli/series_outputs.h"

#include "results/warnings.h"

namespace cli {
namespace {

const char* modecolumn(results::OutcomeMode m) {
  switch (m) {
    case results::OutcomeMode::automatic:
      return "automatic";
    case results::OutcomeMode::user_defined:
      return "user_defined";
    case results::OutcomeMode::known:
      return "known";
    case results::OutcomeMode::averaged:
      return "averaged";
  }
  return "";
}

// Converted by name, so the two enumerations need not agree in order or number.
results::AmbientItem ambientof(readers::AmbientItem item) {
  switch (item) {
    case readers::AmbientItem::temperature:
      return results::AmbientItem::temperature;
    case readers::AmbientItem::pressure:
      return results::AmbientItem::pressure;
    case readers::AmbientItem::none:
      break;
  }
  return results::AmbientItem::none;
}

}  // namespace

std::vector<results::SeriesValue> seriesvalues(const readers::SeriesTable& table,
                                               const readers::SeriesRow& row) {
  std::vector<results::SeriesValue> values;
  // Stops at the shorter of the two lists, so a short row gives fewer values and no invented ones.
  for (std::size_t i = 0; i < table.names.size() && i < row.values.size(); ++i) {
    const readers::SeriesQuantity q = readers::seriesquantity(table.names[i]);
    results::SeriesValue v;
    v.name = table.names[i];
    v.value = row.values[i];
    v.ambient = ambientof(q.item);
    if (v.ambient != results::AmbientItem::none) {
      // Set only for a quantity with a CIF item; a value whose decimals are not recorded counts as
      // having 0.
      v.ambient_value =
          readers::ambientvalue(q, v.value, i < row.decimals.size() ? row.decimals[i] : 0);
    }
    values.push_back(v);
  }
  return values;
}

writers::TableRow tablerow(const results::DataSetOutcome& o, const std::string& block,
                           const std::vector<std::string>& names) {
  writers::TableRow row;
  row.file = o.file;
  // The block's own name, without the "data_" that opens it in the file.
  row.block = block.rfind("data_", 0) == 0 ? block.substr(5) : block;
  row.title = o.title;
  // One column for each header name, empty where the outcome has no such value, so all rows line
  // up. If a name occurs twice in the outcome, the later value stands.
  row.series.assign(names.size(), std::nullopt);
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (const results::SeriesValue& v : o.series) {
      if (v.name == names[i]) row.series[i] = v.value;
    }
  }
  row.error = o.error;
  // A failed data set keeps its file, block, title, series values and error; the rest of the row
  // stays at its defaults.
  if (o.error) return row;
  row.mode = modecolumn(o.mode);
  // The pointers, the names and row.error_terms share one order, which must change in all of them
  // together.
  const results::TermValue* terms[4] = {&o.zero_shift, &o.displacement, &o.transparency,
                                        &o.flat_specimen};
  static constexpr const char* term_names[4] = {"zero_shift", "displacement", "transparency",
                                                "flat_specimen"};
  for (int t = 0; t < 4; ++t) {
    if (terms[t]->refined) row.terms.push_back(term_names[t]);
    row.error_terms[static_cast<std::size_t>(t)] = {terms[t]->refined, terms[t]->known,
                                                    terms[t]->value, terms[t]->esd};
  }
  row.lines = o.lines;
  row.freedom = o.freedom;
  for (std::size_t i = 0; i < 7; ++i) {
    const results::CellValue& c = o.cell[i];
    row.cell[i] = {c.value, c.esd, c.held, c.equal_to};
  }
  row.rms_two_theta = o.rms_two_theta;
  row.chisq_per_freedom = o.chisq_per_freedom;
  for (const results::Warning& w : o.warnings) row.warnings.push_back(results::kindname(w.kind));
  return row;
}

writers::SeriesPoint seriespoint(const results::DataSetOutcome& o) {
  writers::SeriesPoint p;
  // Without series values x keeps its default.
  if (!o.series.empty()) p.x = o.series.front().value;
  p.label = o.file;
  p.ok = !o.error;
  if (!p.ok) return p;
  for (std::size_t i = 0; i < 7; ++i) p.cell[i] = {o.cell[i].value, o.cell[i].esd, o.cell[i].held};
  return p;
}

}  // namespace cli
