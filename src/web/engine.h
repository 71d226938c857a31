// The page's engine: the data sets a user pasted or dropped, read in the format each holds,
// completed with what the page's fields give where the format lacks it, refined as one run of the
// command line, and written to every output the page shows or offers. No I/O of its own.
#pragma once

#include <string>
#include <vector>

namespace web {

struct InputFile {
  std::string name;
  std::string bytes;
};

// The fields of the page, each as typed (empty: not given), in the command line's words.
struct Request {
  std::vector<InputFile> files;
  std::string format;      // tva, table, cif; empty: from the content
  std::string terms;       // as --terms
  std::string known;       // as --known
  std::string wavelength;  // angstrom, or an anode's name (CuKa1)
  std::string system;      // a name or the code 1 to 7
  std::string cell;        // a,b,c,alpha,beta,gamma
  std::string radius;      // mm
  // Lines left out: "NAME#I", I the 0-based index of the line in its data set.
  std::vector<std::string> excluded;
};

struct SetResult {
  std::string name;                // FILE, or FILE:BLOCK of a CIF
  std::string complaint;           // as on standard error, without "torvanew: "; empty when refined
  std::string block;               // the console block
  std::string plot;                // the residual plot, SVG
  std::vector<std::string> notes;  // what the reader and the completion chose
  std::vector<int> kept;  // for each line of the outcome, its index in the data set as read
  // Each line of the outcome: the report's d-spacing fields, then leverage and t as the warnings
  // quote them.
  struct Line {
    std::vector<std::string> fields;
    std::string leverage, rstudent;
    bool outlier = false, high_leverage = false;
  };
  std::vector<Line> lines;
};

struct Response {
  int status = 0;     // as the command line's: 0 all refined, 1 any not, 2 a usage error
  std::string usage;  // the usage error's lines
  std::vector<SetResult> sets;
  std::string json, cif, report, table, series_plot;
};

Response refine(const Request& request);

}  // namespace web
