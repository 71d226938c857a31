// Units are fixed by the key: angles in degrees (two-theta as two-theta), lengths in angstrom,
// the volume in cubic angstrom; each error term carries its own unit.
#include "writers/json.h"

#include <array>
#include <cmath>
#include <optional>

#include "results/warnings.h"
#include "writers/json_text.h"

namespace writers {
namespace {

using namespace results;

// Indexed by term number, for the flags in termnamelist and for the importances, so the order must
// match both arrays.
constexpr const char* json_terms[4] = {"zero_shift", "displacement", "transparency",
                                       "flat_specimen"};

// These are values in the output, apart from the console's longer wording: a change here changes
// what readers of the JSON must compare with.
const char* modekey(OutcomeMode m) {
  switch (m) {
    case OutcomeMode::automatic:
      return "automatic";
    case OutcomeMode::user_defined:
      return "user-defined";
    case OutcomeMode::known:
      return "known";
    case OutcomeMode::averaged:
      return "averaged";
  }
  return "";
}

// Opens the term's object and leaves it open for the members only some terms have.
void term(JsonWriter& w, const char* key, const TermValue& t) {
  w.key(key);
  w.beginobject();
  w.key("refined");
  w.boolean(t.refined);
  w.key("known");
  w.boolean(t.known);
  w.key("value");
  // Null only when the term took no part. A refined term that no line fixes still writes its
  // value, and the undetermined member marks it.
  if (t.refined || t.known) {
    w.number(t.value);
  } else {
    w.null();
  }
  w.key("esd");
  // A known term was given, not fitted, so its esd is null, as is that of an undetermined one.
  if (t.refined && !t.undetermined) {
    w.number(t.esd);
  } else {
    w.null();
  }
  w.key("undetermined");
  w.boolean(t.undetermined);
  w.key("unit");
  w.string(t.unit);
}

// Writes the names of the set flags: true, false, true, false gives zero_shift and transparency,
// and no flag set gives an empty array. The count may not exceed the four entries of json_terms.
template <std::size_t count>
void termnamelist(JsonWriter& w, const std::array<bool, count>& s) {
  w.beginarray();
  for (std::size_t i = 0; i < count; ++i) {
    if (s[i]) w.string(json_terms[i]);
  }
  w.endarray();
}

// Shared by the main cell, the cells of the subsets and those of the deletion refits. Only the
// main cell asks for the held member.
void cellobject(JsonWriter& w, const std::array<CellValue, 7>& cell, bool with_held) {
  w.beginobject();
  for (std::size_t i = 0; i < 7; ++i) {
    const CellValue& v = cell[i];
    w.key(cell_names[i]);
    w.beginobject();
    w.key("value");
    w.number(v.value);
    w.key("esd");
    // Unlike the console, which hides an undetermined value, this keeps the number and writes only
    // its esd as null.
    if (v.undetermined) {
      w.null();
    } else {
      w.number(v.esd);
    }
    if (with_held) {
      w.key("held");
      w.boolean(v.held);
    }
    w.key("undetermined");
    w.boolean(v.undetermined);
    w.endobject();
  }
  w.endobject();
}

// Narrows to float before writing, for values that were computed in single precision; the further
// digits of a double would carry no information.
void optionalsingle(JsonWriter& w, const std::optional<double>& x) {
  if (x) {
    w.single(static_cast<float>(*x));
  } else {
    w.null();
  }
}

// Writes null for an empty optional. The caller has already written the key, so something must
// follow it.
void optionalnumber(JsonWriter& w, const std::optional<double>& x) {
  if (x) {
    w.number(*x);
  } else {
    w.null();
  }
}

// The members a line's diagnostics add to its JSON object after leverage, rstudent and outlier:
// high_leverage, and deletion (null for a line that is no outlier).
void jsonlinediagnostics(JsonWriter& w, const LineDiagnostics& d) {
  w.key("high_leverage");
  w.boolean(d.high_leverage);
  w.key("deletion");
  // The key is written either way, so a reader finds null instead of a missing member.
  if (!d.deletion) {
    w.null();
    return;
  }
  w.beginobject();
  w.key("refined");
  w.boolean(d.deletion->refined);
  // When the refit without the line did not succeed there is no cell to compare, and the object
  // holds only refined as false.
  if (d.deletion->refined) {
    w.key("cell");
    cellobject(w, d.deletion->cell, false);
    w.key("shift_in_esd");
    w.beginobject();
    for (std::size_t j = 0; j < 7; ++j) {
      w.key(cell_names[j]);
      optionalnumber(w, d.deletion->shift_in_esd[j]);
    }
    w.endobject();
  }
  w.endobject();
}

// Members `subsets`, `importance` and `top_subset` of the open object; nothing for another mode.
void jsonaveraged(JsonWriter& w, const DataSetOutcome& o) {
  if (!o.averaged) return;
  const AveragedOutcome& a = *o.averaged;
  w.key("subsets");
  w.beginarray();
  // Every subset is listed, the ones not admitted included, in the stored order. The reason is
  // null for an admissible subset, and the cell is null where none was kept.
  for (const SubsetOutcome& s : a.subsets) {
    w.beginobject();
    w.key("terms");
    termnamelist(w, s.terms);
    w.key("chisq");
    w.number(s.chisq);
    w.key("aicc");
    optionalnumber(w, s.aicc);
    w.key("weight");
    w.number(s.weight);
    w.key("freedom");
    w.integer(s.freedom);
    w.key("admissible");
    w.boolean(s.admissible);
    w.key("reason");
    if (s.admissible) {
      w.null();
    } else {
      w.string(s.reason);
    }
    w.key("cell");
    if (s.cell) {
      cellobject(w, *s.cell, false);
    } else {
      w.null();
    }
    w.endobject();
  }
  w.endarray();
  w.key("importance");
  w.beginobject();
  for (std::size_t t = 0; t < 4; ++t) {
    w.key(json_terms[t]);
    w.number(a.importance[t]);
  }
  w.endobject();
  // Repeats the terms and weight of the subset at index a.top, so that a reader need not search
  // the list. The index must lie within a.subsets.
  const SubsetOutcome& top = a.subsets[static_cast<std::size_t>(a.top)];
  w.key("top_subset");
  w.beginobject();
  w.key("terms");
  termnamelist(w, top.terms);
  w.key("weight");
  w.number(top.weight);
  w.key("determined");
  w.boolean(a.determined);
  w.endobject();
}

// Declared ahead because jsonhead calls it before its definition.
void jsonseries(JsonWriter& w, const DataSetOutcome& o);

void jsonhead(JsonWriter& w, const DataSetOutcome& o) {
  w.key("title");
  w.string(o.title);
  jsonseries(w, o);
  w.key("system");
  w.beginobject();
  w.key("code");
  w.integer(o.system_code);
  w.key("name");
  w.string(o.system_name);
  w.key("setting");
  w.string(o.setting);
  w.endobject();
  w.key("wavelength");
  w.number(o.wavelength);
  w.key("lines");
  w.integer(o.lines);
  w.key("freedom");
  w.integer(o.freedom);
  w.key("mode");
  w.string(modekey(o.mode));
}

// Written in every mode: without F-test steps the array is simply empty.
void jsonftest(JsonWriter& w, const DataSetOutcome& o) {
  w.key("unstable");
  w.boolean(o.unstable);
  w.key("ftest");
  w.beginarray();
  for (const FtestStep& s : o.ftest) {
    w.beginobject();
    w.key("terms");
    termnamelist(w, s.selection);
    w.key("chisq");
    w.number(s.chisq);
    w.key("chisq_fewer");
    w.number(s.chisq_fewer);
    w.key("freedom");
    w.integer(s.freedom);
    // F and P are the F-test's single-precision values.
    w.key("f");
    optionalsingle(w, s.f);
    w.key("probability");
    optionalsingle(w, s.probability);
    w.key("kept");
    w.boolean(s.kept);
    w.endobject();
  }
  w.endarray();
}

// The covariance is stored flat, row by row, and must hold m times m numbers for m parameter
// names: with m = 3, row 1 and column 2 is element 5. It is written as nested arrays in the order
// of the parameters.
void jsonfit(JsonWriter& w, const DataSetOutcome& o) {
  const std::size_t m = o.parameters.size();
  w.key("parameters");
  w.beginarray();
  for (const std::string& p : o.parameters) w.string(p);
  w.endarray();
  w.key("parameter_values");
  w.beginarray();
  for (double v : o.values) w.number(v);
  w.endarray();
  w.key("covariance");
  w.beginarray();
  for (std::size_t i = 0; i < m; ++i) {
    w.beginarray();
    for (std::size_t j = 0; j < m; ++j) w.number(o.covariance[i * m + j]);
    w.endarray();
  }
  w.endarray();
  w.key("correlation");
  w.beginarray();
  for (std::size_t i = 0; i < m; ++i) {
    w.beginarray();
    for (std::size_t j = 0; j < m; ++j) {
      // The variances stand on the diagonal. With variances 0.04 and 0.01 and a covariance of
      // 0.002 the correlation is 0.002 / 0.2 / 0.1 = 0.1. The diagonal itself is written as 1 even
      // where the variance is 0.
      const double ci = o.covariance[i * m + i], cj = o.covariance[j * m + j];
      // A parameter without variance correlates with nothing; the square roots apart, so that
      // their product neither underflows nor overflows.
      w.number(i == j             ? 1.0
               : ci > 0 && cj > 0 ? o.covariance[i * m + j] / std::sqrt(ci) / std::sqrt(cj)
                                  : 0.0);
    }
    w.endarray();
  }
  w.endarray();
}

void jsoncell(JsonWriter& w, const DataSetOutcome& o) {
  w.key("cell");
  cellobject(w, o.cell, true);
  w.key("exact_fit");
  w.boolean(o.exact_fit);
}

// Each call of term leaves its object open, so each needs its own endobject after the members
// special to that term; the last endobject closes terms itself.
void jsonterms(JsonWriter& w, const DataSetOutcome& o) {
  w.key("terms");
  w.beginobject();
  term(w, "zero_shift", o.zero_shift);
  w.endobject();
  term(w, "displacement", o.displacement);
  w.endobject();
  term(w, "transparency", o.transparency);
  // The thickness belongs to a transparency that was given, so a refined one has no such member.
  if (o.transparency.known) {
    w.key("thickness");
    w.number(o.known_thickness);
  }
  w.endobject();
  term(w, "flat_specimen", o.flat_specimen);
  // The pair holds the coefficient first and its esd second. Both must be written before the
  // flat_specimen object is closed.
  if (o.flat_coefficient) {
    w.key("coefficient");
    w.number((*o.flat_coefficient)[0]);
    w.key("coefficient_esd");
    w.number((*o.flat_coefficient)[1]);
  }
  w.endobject();
  w.endobject();
  w.key("rms_two_theta");
  w.number(o.rms_two_theta);
  w.key("chisq_per_freedom");
  optionalnumber(w, o.chisq_per_freedom);
}

void jsonreflections(JsonWriter& w, const DataSetOutcome& o) {
  w.key("reflections");
  w.beginarray();
  for (const LineValue& r : o.reflections) {
    w.beginobject();
    w.key("h");
    w.integer(r.h);
    w.key("k");
    w.integer(r.k);
    w.key("l");
    w.integer(r.l);
    w.key("two_theta_obs");
    w.number(r.two_theta_obs);
    w.key("two_theta_corrected");
    w.number(r.two_theta_corrected);
    w.key("two_theta_calc");
    w.number(r.two_theta_calc);
    w.key("d_obs");
    w.number(r.d_obs);
    w.key("d_calc");
    w.number(r.d_calc);
    // Without diagnostics these members are absent, not null. With them, rstudent alone may be
    // null while its key stays.
    if (r.diagnostics) {
      w.key("leverage");
      w.number(r.diagnostics->leverage);
      w.key("rstudent");
      optionalnumber(w, r.diagnostics->rstudent);
      w.key("outlier");
      w.boolean(r.diagnostics->outlier);
      jsonlinediagnostics(w, *r.diagnostics);
    }
    w.endobject();
  }
  w.endarray();
}

// Both lists share the line's indices and observed angle. Only rejected lines carry the residual
// and the bound it was held against, since excluded ones were named by the user and not tested.
void droppedlines(JsonWriter& w, const std::vector<DroppedLine>& lines, bool rejected) {
  w.beginarray();
  for (const DroppedLine& r : lines) {
    w.beginobject();
    w.key("h");
    w.integer(r.h);
    w.key("k");
    w.integer(r.k);
    w.key("l");
    w.integer(r.l);
    w.key("two_theta_obs");
    w.number(r.two_theta_obs);
    if (rejected) {
      w.key("rstudent");
      w.number(r.rstudent);
      w.key("bound");
      w.number(r.bound);
    }
    w.endobject();
  }
  w.endarray();
}

// What the options beyond the terms did, each member only when its option was given, so that a
// run without them writes what it always wrote.
void jsonoptions(JsonWriter& w, const DataSetOutcome& o) {
  // Only a level other than 0.9 is written, and only where the F-test used it: an automatic run at
  // 0.95 gets the member, one at 0.9 does not.
  if (o.mode == OutcomeMode::automatic && o.level != 0.9) {
    w.key("level");
    w.number(o.level);
  }
  if (o.weighted) {
    w.key("weights");
    w.beginobject();
    w.key("sigma_floor");
    w.number(o.sigma_floor);
    w.key("chisq_per_freedom");
    optionalnumber(w, o.sigma_chisq_per_freedom);
    w.endobject();
  }
  if (!o.excluded.empty()) {
    w.key("excluded");
    droppedlines(w, o.excluded, false);
  }
  // Depends on the option and not on the list: an empty array says that the test ran and rejected
  // nothing, whereas excluded is left out when empty.
  if (o.rejecting) {
    w.key("rejected");
    droppedlines(w, o.rejected, true);
  }
}

// Written even when there are no warnings, as an empty array.
void jsonwarnings(JsonWriter& w, const DataSetOutcome& o) {
  w.key("warnings");
  w.beginarray();
  for (const Warning& x : o.warnings) {
    w.beginobject();
    w.key("kind");
    w.string(kindname(x.kind));
    w.key("message");
    w.string(x.message);
    w.endobject();
  }
  w.endarray();
}

// The series file's values, {"temperature_K": 300}; nothing without a series file.
void jsonseries(JsonWriter& w, const DataSetOutcome& o) {
  if (o.series.empty()) return;
  w.key("series");
  w.beginobject();
  for (const SeriesValue& v : o.series) {
    w.key(v.name);
    w.number(v.value);
  }
  w.endobject();
}

// Builds the object of one data set. The order of the calls is the order of the members in the
// output, and each helper leaves the object open for the next.
void jsondataset(JsonWriter& w, const DataSetOutcome& o) {
  w.beginobject();
  w.key("file");
  w.string(o.file);
  // A failed data set keeps its place in the list with its file, its title if one was read, its
  // series values and the error. It returns before the helpers that write results, and so must
  // close the object itself.
  if (o.error) {
    if (!o.title.empty()) {
      w.key("title");
      w.string(o.title);
    }
    jsonseries(w, o);
    w.key("error");
    w.string(*o.error);
    w.endobject();
    return;
  }
  jsonhead(w, o);
  jsonftest(w, o);
  jsonfit(w, o);
  jsoncell(w, o);
  jsonaveraged(w, o);
  jsonterms(w, o);
  jsonoptions(w, o);
  jsonreflections(w, o);
  jsonwarnings(w, o);
  w.endobject();
}

}  // namespace

// Leaves the object and its data_sets array open. The calls go in order: beginjson once, writejson
// for each data set, endjson once with the same list.
void beginjson(std::ostream& out) {
  out << "{\n  \"schema\": \"" << json_schema << "\",\n  \"data_sets\": [";
}

void writejson(std::ostream& out, JsonList& list, const DataSetOutcome& outcome) {
  // As an element of the list: its separator, then the object indented two levels.
  JsonWriter w(2);
  jsondataset(w, outcome);
  // The separator goes before the element, as it is not known here whether another follows. The
  // count is read before it is raised: the first data set finds 0 and gets no comma, later ones
  // do.
  out << (list.count++ > 0 ? ",\n    " : "\n    ") << w.body();
}

// With no data set written the bracket closes on the line that opened it, giving an empty array;
// otherwise it goes on a line of its own.
void endjson(std::ostream& out, const JsonList& list) {
  out << (list.count > 0 ? "\n  ]\n}\n" : "]\n}\n");
}

}  // namespace writers
