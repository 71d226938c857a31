// The text is kept as --help prints it (80 columns); the manual page takes the same lines, each
// paragraph joined for roff to fill, and the completion the option names and value kinds.
#include "cli/help.h"

#include <algorithm>
#include <array>
#include <vector>

namespace cli {
namespace {

// Keeps one constant table of options with the prose around it, and renders both as the help text
// and the manual page, while the bash completion draws on the table alone. The lookups search the
// same table and return pointers into it, which stay valid for the whole run. Each renderer walks
// the table in order and passes over what hidden() picks out, so an entry's place here is its
// place in the output. The array size must equal the number of entries: a spare slot would have a
// null name, which the string_view conversions cannot take.
constexpr std::array<OptionInfo, 25> table = {{
    {"--terms", 't', "WHICH", ValueKind::terms,
     "how the error terms are chosen:\n"
     "  average  the cells of every subset of zero\n"
     "           shift, displacement, transparency\n"
     "           and flat specimen averaged with\n"
     "           AICc weights, so that the esds carry\n"
     "           the doubt about which the data need\n"
     "           (the default)\n"
     "  auto     the F-test's choice, as the dialog's\n"
     "  none     the cell alone\n"
     "  zero,displacement,transparency,flat\n"
     "           the cell with the listed terms\n"},
    {"--known", 'k', "zero=DEG,displacement=MM,mu=PER_MM,thickness=MM,slit=DEG", ValueKind::known,
     "correct the two-theta values for known errors\n"
     "(any of them, the others 0) and refine the cell\n"
     "alone\n"},
    {"--level", 0, "P", ValueKind::number,
     "with --terms auto, the F-test's level (0 < P < 1;\n"
     "0.9, the dialog's, unless given)\n"},
    {"--sigma", 0, nullptr, ValueKind::none,
     "weight each line by its own sigma(2theta), the\n"
     "fifth value of its line or a table's sigma\n"
     "column (every line must give one above 0); the\n"
     "esds still follow the observed scatter\n"},
    {"--sigma-floor", 0, "DEG", ValueKind::number,
     "with --sigma, a smaller sigma counts as DEG\n"
     "(default 0.001)\n"},
    {"--reject-outliers", 0, nullptr, ValueKind::none,
     "averaged mode: drop the line whose studentized\n"
     "deleted residual is beyond the Bonferroni bound\n"
     "(5 % over the lines) and average again; at most\n"
     "two lines\n"},
    {"--exclude", 0, "H,K,L", ValueKind::number,
     "leave out the lines of these indices\n"
     "(repeatable)\n"},
    {"--report", 'r', "FILE", ValueKind::file,
     "also write the classic report, as the dialog\nwrites it\n"},
    {"--cif", 'c', "FILE", ValueKind::file, "write a CIF, one data block per refined data set\n"},
    {"--json", 'j', "FILE", ValueKind::file,
     "write a JSON document, one object per data set\n"
     "(FILE '-' for --cif or --json: standard output)\n"},
    {"--plot", 'p', "DIR", ValueKind::folder,
     "draw the residuals of each data set,\nDIR/NAME.svg\n"},
    {"--series", 0, "FILE.csv", ValueKind::file,
     "the values each data set file was measured at:\n"
     "a header file,NAME[,NAME...] (temperature_K,\n"
     "pressure_GPa, ...) and a row per file, carried\n"
     "into every output\n"},
    {"--table", 0, "FILE", ValueKind::file,
     "a CSV table, one row per data set ('-':\n"
     "standard output)\n"},
    {"--series-plot", 0, "FILE.svg", ValueKind::file,
     "each free cell parameter and the volume against\n"
     "the first series value (or the order of the\n"
     "data sets)\n"},
    {"--format", 'f', "FORMAT", ValueKind::format,
     "read every data set as tva (the data set file),\n"
     "table or cif; without it each file's format is\n"
     "judged from its content\n"},
    {"--files-from", 0, "FILE", ValueKind::file,
     "also refine the data sets FILE names, one a\n"
     "line ('-': standard input)\n"},
    {"--wavelength", 'w', "LAMBDA", ValueKind::wavelength,
     "the wavelength in A, or a name: CuKa1\n"
     "(1.5405929), CuKa (the weighted Ka mean), MoKa1,\n"
     "CoKa1, CrKa1, FeKa1, AgKa1\n"},
    {"--system", 's', "SYSTEM", ValueKind::system,
     "the crystal system: triclinic, monoclinic,\n"
     "orthorhombic, hexagonal, rhombohedral,\n"
     "tetragonal, cubic, or its code 1 to 7\n"},
    {"--cell", 0, "A,B,C,ALPHA,BETA,GAMMA", ValueKind::number,
     "the trial cell (A, degrees); without it one is\n"
     "formed from the lines, and the block says so\n"},
    {"--radius", 0, "MM", ValueKind::number,
     "the goniometer radius, for the displacement and\n"
     "the transparency; without it the average leaves\n"
     "out their subsets, and says so\n"},
    {"--help", 'h', nullptr, ValueKind::none, "print this help and end\n"},
    {"--version", 'V', nullptr, ValueKind::none, "print the version and end\n"},
    // Hidden: the manual page and the completion are written from this table at build time.
    {"--help-man", 0, nullptr, ValueKind::none, ""},
    {"--help-bash", 0, nullptr, ValueKind::none, ""},
    {"--", 0, nullptr, ValueKind::none,
     "end the options: every argument after it is a\ndata set\n"},
}};

// The trailing dash matters: "--help-man" and "--help-bash" match, while "--help" itself does not
// and stays listed. "--" is not hidden either, so it appears in the help, the manual and the
// completion. The lookups by name do not ask this, so a hidden option is still found.
bool hidden(const OptionInfo& o) { return std::string_view(o.name).starts_with("--help-"); }

struct Section {
  const char* title;  // empty for the first
  const char* text;   // lines as --help prints them
  // Only mantext() acts on this; helptext() prints the text as it stands whatever the flag says.
  bool preformatted;  // kept line by line in the manual too
};

// Shared by the help and the manual. The manual fills these lines into one paragraph, so nothing
// here may depend on where a line breaks.
constexpr const char* description =
    "Refines the unit cell of each data set by Cohen's least-squares method, each as\n"
    "the first data set of a run, and prints the result as value(esd). Each\n"
    "DATASET is a file, or '-' for standard input.\n";

// It speaks of "the options above", so both renderers must place it after the option list.
constexpr const char* input_text =
    "A data set file (tva) gives every value; a table or a CIF may lack the\n"
    "wavelength, the system, the trial cell or the radius, which the options above\n"
    "give. An option that contradicts a value the file holds is an error for that\n"
    "data set alone. Table columns (any case): h, k, l; two_theta (2theta, tth,\n"
    "2th) in degrees or d in A; sigma; others are left unread and named in the\n"
    "block. In a CIF every data block with a loop of indexed lines is a data set,\n"
    "FILE:BLOCK. A list of d-spacings refines the cell alone. In a data set file\n"
    "on the command line a comma between two digits (a decimal comma) and a sixth\n"
    "value on a reflection line are errors; a line starting with '#' is a comment.\n";

// The formulas rely on their blanks and line breaks, so the manual must print this block unfilled.
// As a size to check against, s = 0.1 mm with R = 200 mm gives (360/pi) * 0.0005 = 0.057 degrees
// times cos(theta), which is why the displacement counts most at low angles.
constexpr const char* signs_text =
    "Every correction, known (--known) or refined, is stated as the amount added\n"
    "to an observed two-theta to correct it, in degrees of two-theta:\n"
    "  zero shift     + z                               z in degrees\n"
    "  displacement   + (360/pi) (s/R) cos(theta)       s in mm, R the radius\n"
    "  transparency   + (360/pi) sin(2 theta)/(4 R mu)  mu in 1/mm (thick\n"
    "                 specimen; thin: times 1 - x/(e^x - 1), x = 2 mu t/sin(theta))\n"
    "  flat specimen  + (30/pi) (pi alpha/180)^2 cot(theta)   alpha in degrees\n"
    "So a refined zero shift of -0.09 deg means the lines were observed 0.09 deg\n"
    "too high; a positive displacement, that they were observed too low, most at\n"
    "low angles. A refined mu that is not positive fits no specimen (a warning).\n";

constexpr const char* exit_text =
    "0 every data set refined, 1 any could not be read, could not take an option\n"
    "given, was refused, failed or left a parameter undetermined (the others are\n"
    "still refined), 2 a usage error (nothing written).\n";

constexpr const char* messages_text =
    "Every complaint is one line on standard error: 'torvanew: FILE[:LINE]:\n"
    "reason', with the system's reason when a file cannot be opened, read or\n"
    "written. A batch of several data sets shows its progress on standard error\n"
    "when that is a terminal.\n";

// These are commands to be copied, so they are laid out line by line in the manual. The backslash
// that ends the python3 line is a real one in the text, and roff() must escape it or the manual
// would lose it.
constexpr const char* examples_text =
    "  torvanew TORVA.TVA\n"
    "      halite, the cell averaged over the error-term subsets: a = 5.64130(10) A\n"
    "      (-t auto: the F-test keeps the displacement, a = 5.64122(7) A)\n"
    "  torvanew -w CuKa1 -s cubic --radius 240 peaks.csv\n"
    "      a table of h, k, l and two-theta, the values it lacks given\n"
    "  torvanew --terms none --cif cells.cif --json - *.TVA | python3 -c \\\n"
    "      'import json,sys; [print(d[\"file\"], d[\"cell\"][\"a\"][\"value\"]) for d in "
    "json.load(sys.stdin)[\"data_sets\"] if \"cell\" in d]'\n"
    "      every data set with the cell alone, into one CIF, and a of each from the JSON\n";

// The option's left column: "  -t, --terms WHICH".
std::string synopsis(const OptionInfo& o) {
  // Without a short name, four blanks stand in for the width of "-t, ", so that the long names
  // line up under each other.
  std::string s = o.short_name != 0 ? std::string("-") + o.short_name + ", " : "    ";
  s += o.name;
  if (o.value != nullptr) s += std::string(" ") + o.value;
  return s;
}

// Each '\n' ends a line and does not start another: "a\nb\n" gives "a" and "b" with no empty
// third. Empty text gives no lines at all, and a blank line inside the text is kept as an empty
// string.
std::vector<std::string> splitlines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    // When the last line has no '\n', end is the text's size, so this passes it by one and the
    // loop stops.
    start = end + 1;
  }
  return out;
}

// roff: a backslash doubled, '-' as \-, a line that starts with '.' or '\'' kept from being a
// request.
std::string roff(std::string_view text) {
  // Takes a single line: the guard at the end looks only at the first character, so a '.' after an
  // embedded line end would still be read as a request.
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // Testing the escaped text is enough, since the escapes begin with a backslash and so neither
  // can bring a '.' or a quote to the front. "\&" prints nothing and only moves the character off
  // the start of the line.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// A paragraph's lines joined for roff to fill; blanks that lay out a table kept as they are.
std::string roffparagraph(std::string_view text, bool preformatted) {
  // The lines are not joined here: each keeps its line end, and roff runs them together when it
  // fills. Between .nf and .fi it does not fill, so breaks and runs of blanks survive. The result
  // ends in a line end, so a request can follow directly.
  std::string out;
  if (preformatted) out += ".nf\n";
  for (const std::string& line : splitlines(text)) out += roff(line) + "\n";
  if (preformatted) out += ".fi\n";
  return out;
}

}  // namespace

std::span<const OptionInfo> options() { return table; }

const OptionInfo* optionnamed(std::string_view name) {
  // Exact and case-sensitive; an abbreviation such as "--te" finds nothing here and is left to
  // nearestoption().
  for (const OptionInfo& o : table) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

const OptionInfo* optionshort(char c) {
  for (const OptionInfo& o : table) {
    // Options without a short name store 0, so without the test on c a zero character would match
    // the first of them, --level.
    if (c != 0 && o.short_name == c) return &o;
  }
  return nullptr;
}

std::string nearestoption(std::string_view typed) {
  // Levenshtein distance; a prefix of a name is near too (--te: --terms).
  auto distance = [](std::string_view a, std::string_view b) {
    // One row of the edit table is enough: row[j] is the cost of turning the first i characters of
    // a into the first j of b. It starts as the row for an empty a, where every character of b has
    // to be inserted.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      // Holds the upper-left neighbour, which row[j] would otherwise lose when it is overwritten.
      // It has to be saved before row[0] takes the cost of deleting i characters.
      std::size_t diagonal = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= b.size(); ++j) {
        const std::size_t up = row[j];
        // Before the assignment row[j] is still the value from the row above (a deletion) and
        // row[j - 1] is already the new one (an insertion); the diagonal is a match or a
        // replacement.
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
        diagonal = up;
      }
    }
    return row[b.size()];
  };
  // Only long names are corrected. A bare "--" is turned away too, as it would be a prefix of
  // every name in the table.
  if (!typed.starts_with("--") || typed.size() < 3) return "";
  std::string best;
  std::size_t best_distance = 3;  // two edits at most
  for (const OptionInfo& o : table) {
    const std::string_view name = o.name;
    if (hidden(o) || name == "--") continue;
    std::size_t d = distance(typed, name);
    // "--te" is three edits from "--terms" and would be too far, but as a prefix it counts as one.
    // The minimum leaves an exact match at 0.
    if (name.starts_with(typed)) d = std::min<std::size_t>(d, 1);
    // Strictly less, so that the earlier entry wins a tie: "--s" is a prefix of several names and
    // gives "--sigma", the first of them in the table.
    if (d < best_distance) {
      best_distance = d;
      best = name;
    }
  }
  return best;
}

std::string helptext() {
  std::string t =
      "Usage: torvanew [OPTIONS] DATASET...\n"
      "       torvanew --help | --version\n"
      "       torvanew                      (no arguments: the console dialog)\n"
      "\n";
  t += description;
  t += "\nOptions:\n";
  // The width of the left column. It leaves 49 characters for each help line in an 80-column
  // terminal, so longer lines in the table would run over.
  constexpr std::size_t column = 31;
  for (const OptionInfo& o : table) {
    if (hidden(o)) continue;
    std::string left = "  " + synopsis(o);
    const std::vector<std::string> lines = splitlines(o.help);
    // At least one blank must part the two columns, so a left part of up to 30 characters shares
    // the first help line. "  -t, --terms WHICH" has 19 and fits; --known with its long value does
    // not and gets a line of its own.
    if (left.size() + 1 > column) {
      t += left + "\n";
      left.clear();
    }
    for (const std::string& line : lines) {
      // Pads the option on the first pass and, once left has been cleared, makes 31 blanks for the
      // lines below. The option is printed together with its first help line, so a visible entry
      // with a short left part and an empty help would not show at all.
      left.resize(column, ' ');
      t += left + line + "\n";
      left.clear();
    }
  }
  // mantext() has its own list of the same blocks; a section added here must be added there as
  // well.
  const Section sections[] = {{"Input", input_text, false},
                              {"Signs of the corrections", signs_text, false},
                              {"Messages", messages_text, false},
                              {"Exit status", exit_text, false},
                              {"Examples", examples_text, true}};
  for (const Section& s : sections) t += std::string("\n") + s.title + ":\n" + s.text;
  return t;
}

std::string mantext() {
  // TORVANEW_VERSION has to be a string literal, because it is joined to its neighbours by the
  // compiler.
  std::string m = ".TH TORVANEW 1 \"\" \"torvanew " TORVANEW_VERSION "\" \"User Commands\"\n";
  m += ".SH NAME\ntorvanew \\- refine unit cells from indexed powder diffraction lines\n";
  m += ".SH SYNOPSIS\n.B torvanew\n[\\fIOPTIONS\\fR] \\fIDATASET\\fR...\n.br\n.B torvanew\n"
       "(no arguments: the console dialog)\n";
  m += ".SH DESCRIPTION\n" + roffparagraph(description, false);
  m += ".SH OPTIONS\n";
  for (const OptionInfo& o : table) {
    if (hidden(o)) continue;
    // .TP takes the next line as the tag and what follows as the indented body, so the names and
    // the value must stay on one line, closed by a single line end.
    m += ".TP\n";
    if (o.short_name != 0) m += "\\fB\\-" + std::string(1, o.short_name) + "\\fR, ";
    m += "\\fB" + roff(o.name) + "\\fR";
    if (o.value != nullptr) m += " \\fI" + roff(o.value) + "\\fR";
    m += "\n";
    // The choices of --terms stand one a line.
    const bool layout = std::string_view(o.help).find("\n  ") != std::string_view::npos;
    m += roffparagraph(o.help, layout);
  }
  // The signs are preformatted here, as filling would run the columns of formulas together.
  const Section sections[] = {{"INPUT", input_text, false},
                              {"SIGNS OF THE CORRECTIONS", signs_text, true},
                              {"MESSAGES", messages_text, false},
                              {"EXIT STATUS", exit_text, false},
                              {"EXAMPLES", examples_text, true}};
  for (const Section& s : sections)
    m += std::string(".SH ") + s.title + "\n" + roffparagraph(s.text, s.preformatted);
  return m;
}

std::string bashcompletion() {
  std::string options_words, short_words, valued;
  // These words are written by hand and not taken from the help lines, so a new term, format,
  // wavelength or system must be added in both places. They end up inside single quotes in the
  // script and must not contain one.
  auto wordsof = [](ValueKind kind) -> std::string {
    switch (kind) {
      case ValueKind::terms:
        return "average auto none zero displacement transparency flat";
      case ValueKind::known:
        return "zero= displacement= mu= thickness= slit=";
      case ValueKind::format:
        return "tva table cif";
      case ValueKind::wavelength:
        return "CuKa1 CuKa MoKa1 CoKa1 CrKa1 FeKa1 AgKa1";
      case ValueKind::system:
        return "triclinic monoclinic orthorhombic hexagonal rhombohedral tetragonal cubic";
      default:
        return "";
    }
  };
  std::string cases;
  for (const OptionInfo& o : table) {
    if (hidden(o)) continue;
    options_words += std::string(options_words.empty() ? "" : " ") + o.name;
    // An option without a value gets no case, so the word after it is completed as another option
    // or a data set.
    if (o.value == nullptr) continue;
    // Both spellings share one pattern: --terms gives "--terms|-t) ...; return ;;", matched
    // against the word before the cursor.
    std::string names = o.name;
    if (o.short_name != 0) names += std::string("|-") + o.short_name;
    std::string action;
    switch (o.kind) {
      case ValueKind::file:
        action = "_torvanew_files";
        break;
      case ValueKind::folder:
        action = "_torvanew_files -d";
        break;
      case ValueKind::number:
        // Nothing can be suggested for a free value, so the reply is emptied and the return keeps
        // file names from being offered instead. --exclude and --cell use this kind as well.
        action = "COMPREPLY=()";
        break;
      case ValueKind::terms:
      case ValueKind::known:
        action = "_torvanew_list '" + wordsof(o.kind) + "'";
        break;
      default:
        // Takes the kinds with one word out of a fixed set: format, wavelength and system. A new
        // kind without words in wordsof() would land here and offer nothing.
        action = "COMPREPLY=($(compgen -W '" + wordsof(o.kind) + "' -- \"$cur\"))";
        break;
    }
    cases += "    " + names + ") " + action + "; return ;;\n";
  }
  // The order inside the script matters. The search for "--" comes first and looks only at words
  // before the cursor, so after it everything is a file. The previous word is tested next, so an
  // option's value is completed as such even when it starts with '-'. The helpers read cur from
  // _torvanew, since bash locals are visible to called functions. In a list, "zero,dis" splits
  // into head "zero," and part "dis" and completes to "zero,displacement"; nospace lets another
  // comma follow.
  return "# bash completion for torvanew, written by `torvanew --help-bash` from the options it "
         "takes\n"
         "_torvanew_files() {\n"
         "  local IFS=$'\\n'\n"
         "  COMPREPLY=($(compgen ${1:--f} -- \"$cur\"))\n"
         "  compopt -o filenames 2>/dev/null\n"
         "}\n"
         "# A comma-separated list: the words complete the part after the last comma.\n"
         "_torvanew_list() {\n"
         "  local head=\"\" part=\"$cur\"\n"
         "  if [[ $cur == *,* ]]; then head=\"${cur%,*},\"; part=\"${cur##*,}\"; fi\n"
         "  COMPREPLY=($(compgen -P \"$head\" -W \"$1\" -- \"$part\"))\n"
         "  compopt -o nospace 2>/dev/null\n"
         "}\n"
         "_torvanew() {\n"
         "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
         "  local i\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    [[ ${COMP_WORDS[i]} == -- ]] && { _torvanew_files; return; }\n"
         "  done\n"
         "  case \"$prev\" in\n" +
         cases +
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W '" +
         options_words +
         "' -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  _torvanew_files\n"
         "}\n"
         "complete -F _torvanew torvanew\n";
}

}  // namespace cli
