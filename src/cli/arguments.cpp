// One pass over the arguments; the first fault is the one reported.
#include "cli/arguments.h"

#include <algorithm>
#include <string_view>

#include "cli/help.h"
#include "readers/choices.h"

namespace cli {
namespace {

// The options' choices from the step's.
void takestep(const results::StepOptions& s, Options& o) {
  // The two conditionals here and in stepof mirror each other, with results::Terms::listed
  // standing for TermsChoice::user_defined as the case left over. A new mode has to be added to
  // both, or it comes back from a round trip as user_defined.
  o.terms = s.terms == results::Terms::average     ? TermsChoice::average
            : s.terms == results::Terms::automatic ? TermsChoice::automatic
                                                   : TermsChoice::user_defined;
  // Only the terms, the selection and the known corrections come back. stepof has already replaced
  // an absent sigma floor by the default and reduced the report's name to a flag, so copying those
  // would lose what the user typed.
  o.selection = s.selection;
  o.known = s.known;
}

// The readers' parser works on StepOptions, so the choices make a round trip: stepof carries them
// out, the parser changes them, takestep brings them back. They come back after a fault too, but
// the caller then records the error and the run stops.
std::optional<std::string> parseterms(std::string_view value, Options& o) {
  results::StepOptions s = stepof(o);
  std::optional<std::string> why = readers::parseterms(value, s);
  takestep(s, o);
  return why;
}

std::optional<std::string> parseknown(std::string_view value, Options& o) {
  results::StepOptions s = stepof(o);
  std::optional<std::string> why = readers::parseknown(value, s);
  takestep(s, o);
  return why;
}

// The series options: the option's place in Options, or none for another name.
std::optional<std::string>* seriesoption(const std::string& name, Options& o) {
  // The pointer serves twice in parsewith: non-null tells that the name is known, and
  // setseriesoption later stores the value through it.
  if (name == "--series") return &o.series;
  if (name == "--table") return &o.table;
  if (name == "--series-plot") return &o.series_plot;
  return nullptr;
}

std::optional<std::string> setseriesoption(const std::string& name, const std::string& value,
                                           std::optional<std::string>& option) {
  // The repeat is tested before the value, so "--series a --series -" is reported as given twice.
  // Of the three names only --table gets past the next two tests with "-".
  if (option) return "given twice";
  if (value == "-" && name == "--series")
    return "needs a file name (the series is not read from standard input)";
  if (value == "-" && name == "--series-plot")
    return "needs a file name (the plot is not written to standard output)";
  option = value;
  return std::nullopt;
}

// The options of what a format may lack, and which format it is; none when `name` is not one of
// them, else the fault (empty when the value was taken).
std::optional<std::string> parsereading(const std::string& name, std::string_view value,
                                        Options& o) {
  readers::CompletionOptions& g = o.given;
  // No value already means "not one of these names", so a parser's "no fault" has to become an
  // empty string here.
  auto taken = [](std::optional<std::string> why) { return why ? *why : std::string(); };
  if (name == "--format") {
    if (o.format) return "given twice";
    return taken(readers::parseformat(value, o.format));
  }
  if (name == "--files-from") {
    // The one option here that may be repeated: each use adds a file to the list.
    o.files_from.emplace_back(value);
    return "";
  }
  if (name == "--wavelength") {
    if (g.wavelength) return "given twice";
    return taken(readers::parsewavelength(value, g.wavelength));
  }
  if (name == "--radius") {
    if (g.radius) return "given twice";
    return taken(readers::parseradius(value, g.radius));
  }
  if (name == "--system") {
    if (g.system_code) return "given twice";
    return taken(readers::parsesystem(value, g.system_code));
  }
  if (name == "--cell") {
    if (g.cell) return "given twice";
    return taken(readers::parsecell(value, g.cell));
  }
  return std::nullopt;
}

// These names must match the branches of parsereading. A name listed only here would have its
// value dropped without a fault, because parsewith takes an empty optional as no fault; one listed
// only there would be refused as unknown.
bool readingoption(const std::string& name) {
  return name == "--format" || name == "--files-from" || name == "--wavelength" ||
         name == "--radius" || name == "--system" || name == "--cell";
}

}  // namespace

results::StepOptions stepof(const Options& o) {
  results::StepOptions s;
  s.terms = o.terms == TermsChoice::average     ? results::Terms::average
            : o.terms == TermsChoice::automatic ? results::Terms::automatic
                                                : results::Terms::listed;
  s.selection = o.selection;
  s.known = o.known;
  s.terms_given = o.terms_given;
  s.sigma = o.sigma;
  // After this the default and a typed floor look the same, so parsewith passes choicesconflict a
  // separate flag for whether one was given.
  s.sigma_floor = o.sigma_floor ? *o.sigma_floor : results::default_sigma_floor;
  s.level = o.level;
  s.reject_outliers = o.reject_outliers;
  s.excluded = o.excluded;
  s.report = o.report.has_value();
  return s;
}

std::string usageline(const UsageError& error) {
  return "torvanew: " + error.option + ": " + error.message;
}

namespace {

// at(i): the argument i, of count, as a string of its own.
template <class At>
Parsed parsewith(std::size_t count, At at) {
  Parsed p;
  Options& o = p.options;
  // An argument adds at most one data set, so count is an upper bound and the vector never
  // reallocates during the pass.
  o.datasets.reserve(count);
  auto fail = [&](std::string option, std::string message) {
    if (!p.error) p.error = UsageError{std::move(option), std::move(message)};
  };
  auto unknownoption = [&](const std::string& name) {
    const std::string near = nearestoption(name);
    fail(name, near.empty() ? "unknown option" : "unknown option; did you mean " + near + "?");
  };
  bool options_end = false;
  // A recorded error ends the loop, so the "continue" after each fail() below in effect leaves it.
  for (std::size_t i = 0; i < count && !p.error; ++i) {
    std::string arg = at(i);
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      // "-" alone is a name too: the data set on standard input.
      o.datasets.push_back(std::move(arg));
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    // Only the first '=' splits, so "--cif=a=b.cif" gives the value "a=b.cif". Single-dash
    // arguments are left whole here.
    if (const std::size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // A short option stands for its long one: "-t auto", "-tauto"; a flag takes nothing after it.
    if (arg[1] != '-') {
      // A letter the table lacks leaves the name as typed, and the checks below refuse it unless
      // it is "-h".
      if (const OptionInfo* known = optionshort(arg[1])) {
        name = known->name;
        if (arg.size() > 2) {
          // Flags cannot be bundled: anything after a flag's letter makes the whole argument
          // unknown.
          if (known->value == nullptr) {
            fail(arg, "unknown option");
            continue;
          }
          value = arg.substr(2);
        }
      }
    }
    if (name == "--help-man" || name == "--help-bash") {
      if (value) {
        fail(name, "takes no value");
      } else {
        (name == "--help-man" ? o.man : o.bash) = true;
      }
      continue;
    }
    // The pass goes on after these, so a later fault still counts: "--help --bogus" ends in the
    // usage error.
    if (name == "--help" || name == "-h" || name == "--version") {
      if (value) {
        fail(name, "takes no value");
      } else if (name == "--version") {
        o.version = true;
      } else {
        o.help = true;
      }
      continue;
    }
    if (name == "--sigma" || name == "--reject-outliers") {
      bool& flag = name == "--sigma" ? o.sigma : o.reject_outliers;
      if (value) {
        fail(name, "takes no value");
      } else if (flag) {
        fail(name, "given twice");
      }
      flag = true;
      continue;
    }
    std::optional<std::string>* series_option = seriesoption(name, o);
    // The name is checked before a value is looked for, so an unknown option as the last argument
    // is reported as unknown and not as lacking a value. A new option with a value needs its name
    // here as well as in the table.
    if (name != "--terms" && name != "--known" && name != "--report" && name != "--cif" &&
        name != "--json" && name != "--plot" && name != "--sigma-floor" && name != "--exclude" &&
        name != "--level" && series_option == nullptr && !readingoption(name)) {
      unknownoption(name);
      continue;
    }
    // Every option is in the one table that --help, the manual page and the completion are written
    // from: one the parser takes but the table lacks is refused, so that none of them can miss it.
    if (optionnamed(name) == nullptr) {
      unknownoption(name);
      continue;
    }
    if (!value) {
      if (i + 1 == count) {
        fail(name, "needs a value");
        continue;
      }
      // The next argument is taken whatever it looks like, which lets "-" be a value; it also
      // means that "--cif --json" names a file "--json". The increment keeps the loop from reading
      // it again as an argument.
      value = at(++i);
    }
    // This catches "--cif=" as well as an empty argument, so the branches below can count on at
    // least one character.
    if (value->empty()) {
      fail(name, "needs a value");
      continue;
    }
    if (series_option != nullptr) {
      if (auto why = setseriesoption(name, *value, *series_option)) fail(name, *why);
    } else if (readingoption(name)) {
      if (const std::optional<std::string> why = parsereading(name, *value, o);
          why && !why->empty())
        fail(name, *why);
    } else if (name == "--sigma-floor" || name == "--level") {
      const bool floor = name == "--sigma-floor";
      double x = 0;
      // The level starts at 0.9, so only level_given can show a repeat, while the floor is an
      // optional and shows it by itself.
      if ((floor && o.sigma_floor) || (!floor && o.level_given)) {
        fail(name, "given twice");
      } else if (auto why =
                     floor ? readers::parsesigmafloor(*value, x) : readers::parselevel(*value, x)) {
        fail(name, *why);
      } else if (floor) {
        o.sigma_floor = x;
      } else {
        o.level = x;
        o.level_given = true;
      }
    } else if (name == "--exclude") {
      if (auto why = readers::parseindices(*value, o.excluded)) fail(name, *why);
    } else if (name == "--terms") {
      if (o.terms_given) {
        fail(name, "given twice");
      } else if (auto why = parseterms(*value, o)) {
        fail(name, *why);
      }
      // o.terms starts as average, so its value alone could not tell a typed --terms from the
      // default.
      o.terms_given = true;
    } else if (name == "--known") {
      if (o.known) {
        fail(name, "given twice");
      } else if (auto why = parseknown(*value, o)) {
        fail(name, *why);
      }
    } else {
      // The last case needs no test: the name check above leaves only --json for it.
      std::optional<std::string>& file = name == "--report" ? o.report
                                         : name == "--cif"  ? o.cif
                                         : name == "--plot" ? o.plot
                                                            : o.json;
      if (file) {
        fail(name, "given twice");
      } else if (name == "--report" && *value == "-") {
        fail(name, "needs a file name (the report is not written to standard output)");
      } else if (name == "--plot" && *value == "-") {
        fail(name, "needs a folder (the plots are files, one per data set)");
      } else {
        file = *value;
      }
    }
  }
  // Asking for help or the version skips the checks below, so "--help" alone is not faulted for
  // naming no data set.
  if (p.error || o.help || o.version || o.man || o.bash) return p;
  // Conflicts between options wait until all are read, so the order in which they were typed does
  // not matter.
  if (const std::optional<readers::OptionFault> why =
          readers::choicesconflict(stepof(o), o.sigma_floor.has_value(), o.level_given)) {
    fail(why->option, why->message);
  } else if (o.cif && o.json && *o.cif == "-" && *o.json == "-") {
    fail("--json", "standard output already carries the CIF (--cif -)");
  } else if (o.table && *o.table == "-" &&
             ((o.cif && *o.cif == "-") || (o.json && *o.json == "-"))) {
    // The branch above has ruled out both being "-", so the one named here is the only other
    // output on the stream.
    fail("--table", std::string("standard output already carries the ") +
                        (o.cif && *o.cif == "-" ? "CIF (--cif -)" : "JSON (--json -)"));
  } else if (o.datasets.empty() && o.files_from.empty()) {
    fail("DATASET", "no data set named");
  } else if (std::count(o.datasets.begin(), o.datasets.end(), "-") +
                 std::count(o.files_from.begin(), o.files_from.end(), "-") >
             1) {
    // Data sets and lists of files share one stream, so their counts are added: a data set "-"
    // together with "--files-from -" makes 2.
    fail("-", "standard input is named twice (it can be read once)");
  }
  // This comes after choicesconflict, which therefore judges the choices as typed, before
  // applyknown works on them.
  results::StepOptions step = stepof(o);
  readers::applyknown(step);
  takestep(step, o);
  return p;
}

}  // namespace

Parsed parsearguments(const std::vector<std::string>& args) {
  return parsewith(args.size(), [&args](std::size_t i) { return args[i]; });
}

Parsed parsearguments(std::span<char* const> args) {
  return parsewith(args.size(), [args](std::size_t i) { return std::string(args[i]); });
}

}  // namespace cli
