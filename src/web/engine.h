// The page's engine: the data sets a user pasted or dropped, read in the format each holds,
// completed with what the page's fields give where the format lacks it, refined as one run of the
// command line, and written to every output the page shows or offers. No I/O of its own.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace web {

struct InputFile {
  std::string name;
  std::string bytes;
};

// The fields of the page, each as typed for its option of the command line (empty, false: not
// given). The command line's readers read them, with its words for a mistake.
struct Request {
  std::vector<InputFile> files;
  std::string format;            // --format
  std::string terms;             // --terms
  std::string known;             // --known
  bool sigma = false;            // --sigma
  std::string sigma_floor;       // --sigma-floor
  bool reject_outliers = false;  // --reject-outliers
  std::string level;             // --level
  // The lines left out: H,K,L each, apart by blanks or semicolons, each as one --exclude.
  std::string exclude;
  std::string wavelength;  // --wavelength
  std::string system;      // --system
  std::string cell;        // --cell
  std::string radius;      // --radius
};

struct SetResult {
  std::string name;                // FILE, or FILE:BLOCK of a CIF
  std::string complaint;           // as on standard error, without "torvanew: "; empty when refined
  std::string block;               // the console block
  std::string plot;                // the residual plot, SVG
  std::vector<std::string> notes;  // what the reader and the completion chose
  // Each line of the outcome: the report's d-spacing fields, then leverage and t as the warnings
  // quote them; then the lines left out by --exclude, then those rejected as outliers, with
  // their indices and angle alone (and the t of a rejected one).
  struct Line {
    std::vector<std::string> fields;
    std::string leverage, rstudent;
    bool outlier = false, high_leverage = false;
    bool excluded = false, rejected = false;
  };
  std::vector<Line> lines;
};

struct Response {
  int status = 0;     // as the command line's: 0 all refined, 1 any not, 2 a usage error
  std::string usage;  // the usage error's line
  std::vector<std::array<int, 3>> excluded;  // the lines left out, as read from Request::exclude
  std::vector<SetResult> sets;
  std::string json, cif, report, table, series_plot;
};

Response refine(const Request& request);

// The command line's defaults and names, for the page's fields.
struct Defaults {
  std::string sigma_floor;  // degrees
  std::string level;
  std::vector<std::string> anodes;  // the names --wavelength takes
};
Defaults defaults();

}  // namespace web
