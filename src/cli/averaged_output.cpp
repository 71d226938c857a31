// The averaged cell is quoted like any other; the subsets' own cells go to the JSON only, where
// a script can see how far apart they lie.
#include "cli/averaged_output.h"

#include <cmath>

#include "cli/console_block.h"
#include "cli/esd_notation.h"
#include "cli/json_output.h"

namespace cli {
namespace {

// The order is that of the importance array, which jsonaveraged walks with the same index.
constexpr const char* json_terms[3] = {"zero_shift", "displacement", "transparency"};

// Longer text is returned uncut, so it pushes the rest of its row to the right instead of losing
// characters.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string rightaligned(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// values and esds must keep the same order, with the volume last, because applyaverage pairs them
// by index with the outcome's cell.
std::array<double, 7> values(const cellrefine::UnitCell& c, double volume) {
  return {c.a, c.b, c.c, c.alpha, c.beta, c.gamma, volume};
}

std::array<double, 7> esds(const cellrefine::CellErrors& e) {
  return {e.a, e.b, e.c, e.alpha, e.beta, e.gamma, e.volume};
}

}  // namespace

std::string admissionreason(cellrefine::Admission admission) {
  switch (admission) {
    case cellrefine::Admission::admitted: return "";
    case cellrefine::Admission::few_degrees_of_freedom: return "fewer than 3 degrees of freedom";
    case cellrefine::Admission::no_cell: return "no cell formed";
    case cellrefine::Admission::negative_absorption:
      return "refined absorption coefficient not positive";
  }
  return "";
}

// The held flags in o.cell must be set before this call: they decide which esds count for the
// exact fit, and each subset's cell copies them.
void applyaverage(const cellrefine::AveragedRefinement& a, DataSetOutcome& o) {
  const cellrefine::AveragedResult& avg = a.average;
  o.mode = OutcomeMode::averaged;
  const std::array<double, 7> x = values(avg.cell, avg.volume);
  const std::array<double, 7> sd = esds(avg.errors);
  bool exact = true;
  for (std::size_t i = 0; i < 7; ++i) {
    o.cell[i].value = x[i];
    o.cell[i].esd = sd[i];
    // Held parameters are passed over, so the fit is exact when the esd of every other value, the
    // volume included, is 0. A NaN esd compares unequal to 0 and makes it not exact.
    if (!o.cell[i].held && sd[i] != 0) exact = false;
  }
  o.exact_fit = exact;

  AveragedOutcome out;
  for (int c = 0; c < cellrefine::subset_count; ++c) {
    const auto u = static_cast<std::size_t>(c);
    // fits and subsets run in parallel: the same index gives a subset's fit and its weight.
    const cellrefine::SubsetFit& f = a.fits[u];
    const cellrefine::SubsetWeight& s = avg.subsets[u];
    SubsetOutcome so;
    so.terms = {f.terms[0], f.terms[1], f.terms[2]};
    so.chisq = f.chisq;
    // An AICc that is not finite stays absent, and blockaveraged prints "undefined" for it.
    if (std::isfinite(s.aicc)) so.aicc = s.aicc;
    so.weight = s.weight;
    so.freedom = f.freedom;
    so.admissible = s.admission == cellrefine::Admission::admitted;
    so.reason = admissionreason(s.admission);
    // The test is whether a cell was formed, not whether the subset was admitted, so one refused
    // for too few degrees of freedom can still show its cell.
    if (f.cell_formed) {
      std::array<CellValue, 7> cell = o.cell;  // the held flags of the system
      const std::array<double, 7> fx = values(f.cell, f.volume);
      const std::array<double, 7> fsd = esds(f.errors);
      for (std::size_t i = 0; i < 7; ++i) {
        cell[i].value = fx[i];
        cell[i].esd = fsd[i];
      }
      so.cell = cell;
    }
    out.subsets.push_back(so);
  }
  out.importance = {avg.importance[0], avg.importance[1], avg.importance[2]};
  // top is used later as an index into out.subsets, which works because the loop above adds every
  // subset in order, the refused ones too.
  out.top = avg.top;
  out.determined = avg.determined;
  o.averaged = out;
}

std::string blockaveraged(const DataSetOutcome& o) {
  if (!o.averaged) return "";
  const AveragedOutcome& a = *o.averaged;
  std::string b = "  averaged over the subsets of error terms, AICc weights:\n";
  // The widths 40, 12, 10 and 8 are repeated in the rows below and must change together with them.
  b += "    " + padded("terms", 40) + rightaligned("chi-square", 12) + rightaligned("AICc", 10) +
       rightaligned("weight", 8) + "\n";
  for (const SubsetOutcome& s : a.subsets) {
    b += "    " + padded(termnames(s.terms), 40) + rightaligned(shortnumber(s.chisq, 5), 12);
    if (s.admissible) {
      b += rightaligned(s.aicc ? fixeddecimals(*s.aicc, 2) : "undefined", 10) +
           rightaligned(fixeddecimals(s.weight, 3), 8) + "\n";
    } else {
      // The reason takes the place of the AICc and weight columns.
      b += "  not admitted: " + s.reason + "\n";
    }
  }
  b += "  importance    ";
  static constexpr const char* names[3] = {"zero shift", "displacement", "transparency"};
  for (std::size_t t = 0; t < 3; ++t) {
    b += std::string(t ? ", " : "") + names[t] + " " + fixeddecimals(a.importance[t], 3);
  }
  b += "\n";
  const SubsetOutcome& top = a.subsets[static_cast<std::size_t>(a.top)];
  b += "  top weight    " + fixeddecimals(top.weight, 3) + " (" + termnames(top.terms) + ")";
  // With no error term in the top subset there is nothing to call determined, so the line goes
  // straight on to the closing words.
  if (top.terms != std::array<bool, 3>{}) {
    b += a.determined ? ": determined" : ": indicated, not determined";
  }
  b += "; its error terms and lines are shown\n";
  return b;
}

// The keys go into an object that the caller has already opened. Without an average none of them
// is written, not even as null.
void jsonaveraged(JsonWriter& w, const DataSetOutcome& o) {
  if (!o.averaged) return;
  const AveragedOutcome& a = *o.averaged;
  w.key("subsets");
  w.beginarray();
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
    // An admitted subset carries an empty reason, which is written as null so that a script need
    // not test for an empty string.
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
  for (std::size_t t = 0; t < 3; ++t) {
    w.key(json_terms[t]);
    w.number(a.importance[t]);
  }
  w.endobject();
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

std::string averagedreduction(const DataSetOutcome& o) {
  std::string t =
      "cell and volume averaged over the subsets of zero shift, displacement and transparency "
      "with AICc weights, each esd including the spread of the subsets' values";
  // The clause on the corrections needs the top subset; without an average the sentence ends after
  // the method.
  if (o.averaged) {
    const SubsetOutcome& top = o.averaged->subsets[static_cast<std::size_t>(o.averaged->top)];
    t += "; the corrections below are those of the subset of highest weight (" +
         termnames(top.terms) + ", weight " + fixeddecimals(top.weight, 3) + ")";
  }
  return t + ".";
}

}  // namespace cli
