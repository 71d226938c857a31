// The command line in process, on mutated arguments and data set files (program_input.h's
// layout: the arguments one per line, then the files). Every run must end as the program
// chooses (refined, a data set refused with its line, a usage error with status 2), and every
// file it writes must be whole: the JSON parses and lists each data set, the CIF parses and gives
// back the JSON's cell, the report's lines end with CR LF, the plots are well-formed XML.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_line.h"
#include "harness.h"
#include "output_check.h"
#include "program_input.h"
#include "textio/files.h"

namespace {

void emptyfolder(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      emptyfolder(path);
      ::rmdir(path.c_str());
    } else {
      ::unlink(path.c_str());
    }
  }
  ::closedir(d);
}

// Every regular file below the folder, by its path from there.
void listfiles(const std::string& dir, const std::string& prefix,
               std::map<std::string, std::string>& files) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      listfiles(path, prefix + name + "/", files);
    } else if (S_ISREG(st.st_mode)) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      files[prefix + name] = fuzzing::readall(fd);
      ::close(fd);
    }
  }
  ::closedir(d);
}

// Names that stay in the working folder: the program opens its files with the C library, which
// the harness cannot fence.
bool staysin(const std::string& arg) {
  return arg.find('/') == std::string::npos && arg.find("..") == std::string::npos;
}

std::vector<std::string> arguments(const std::string& text) {
  std::vector<std::string> args;
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t nl = text.find('\n', p);
    if (nl == std::string::npos) nl = text.size();
    args.push_back(text.substr(p, nl - p));
    p = nl + 1;
  }
  return args;
}

// "nan" or "inf" standing as a word: a number that is none, as the C++ library writes it. The
// text around it, or empty.
std::string showsnonumber(const std::string& text) {
  for (const char* word : {"nan", "inf"}) {
    for (std::size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1)) {
      const bool before = p == 0 || !std::isalnum(static_cast<unsigned char>(text[p - 1]));
      const bool after =
          p + 3 >= text.size() || !std::isalnum(static_cast<unsigned char>(text[p + 3]));
      if (before && after) return text.substr(p < 60 ? 0 : p - 60, 120);
    }
  }
  return {};
}

// A plot's geometry (the coordinates, sizes, paths and transforms of its elements) holding a
// number that is none: the attribute and its value, or empty. Texts and titles are not looked at.
std::string plotnonumber(const std::string& svg) {
  static const std::set<std::string> geometry = {"x", "y", "x1", "y1", "x2", "y2", "cx",
                                                 "cy", "r", "width", "height", "d", "transform"};
  for (std::size_t q = svg.find("=\""); q != std::string::npos; q = svg.find("=\"", q + 2)) {
    std::size_t a = q;
    while (a > 0 && (std::isalnum(static_cast<unsigned char>(svg[a - 1])) || svg[a - 1] == '-'))
      --a;
    const std::size_t end = svg.find('"', q + 2);
    if (end == std::string::npos) break;
    const std::string name = svg.substr(a, q - a);
    if (geometry.count(name) == 0) continue;
    const std::string value = svg.substr(q + 2, end - q - 2);
    if (!showsnonumber(value).empty()) return name + "=\"" + value.substr(0, 80) + "\"";
  }
  return {};
}

// Each occurrence of part blanked out (not cut: the text on both sides must not join into a word).
std::string without(std::string text, const std::string& part) {
  if (part.empty()) return text;
  for (std::size_t p = text.find(part); p != std::string::npos;
       p = text.find(part, p + part.size())) {
    text.replace(p, part.size(), part.size(), ' ');
  }
  return text;
}

// The cell and its esds as the CIF writes them, against the JSON's full-precision numbers: each
// CIF value within half a unit of its last digit (a tied or held one within its own digits).
void cifagainstjson(const fuzzing::CifBlock& b, const fuzzing::Json& o) {
  static const char* names[7] = {"a", "b", "c", "alpha", "beta", "gamma", "volume"};
  static const char* tags[7] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma",
                                "_cell_volume"};
  const fuzzing::Json* cell = o.member("cell");
  if (cell == nullptr) fuzzing::finding("a refined data set without its cell in the JSON");
  for (int i = 0; i < 7; ++i) {
    const auto it = b.values.find(tags[i]);
    if (it == b.values.end() || it->second.size() != 1)
      fuzzing::finding("the CIF block lacks", tags[i]);
    const std::string& text = it->second[0];
    const fuzzing::Json* p = cell->member(names[i]);
    const fuzzing::Json* v = p != nullptr ? p->member("value") : nullptr;
    if (v == nullptr) fuzzing::finding("the JSON cell lacks", names[i]);
    double value = 0, esd = 0;
    bool has_esd = false;
    int place = 0;
    if (v->kind != fuzzing::Json::Kind::number) {
      if (text != "?") fuzzing::finding("the CIF shows a number the JSON does not have", text);
      continue;
    }
    // What the lines do not determine is unknown in the CIF, and has no esd in the JSON.
    const fuzzing::Json* loose = p->member("undetermined");
    if (loose == nullptr || loose->kind != fuzzing::Json::Kind::boolean)
      fuzzing::finding("the JSON cell lacks its mark", names[i]);
    if (loose->flag) {
      const fuzzing::Json* e = p->member("esd");
      if (text != "?" || e == nullptr || e->kind != fuzzing::Json::Kind::null)
        fuzzing::finding("an undetermined parameter with a value or an esd", text);
      continue;
    }
    if (!fuzzing::cifnumber(text, value, esd, has_esd, place))
      fuzzing::finding("a CIF cell value that is no number", text);
    // Without a point, zeros may stand for places the esd does not reach: 1950(170) and 0(80000)
    // are rounded at the tens and the ten thousands. The most zeros of value or esd bound it.
    if (text.find('.') == std::string::npos) {
      auto zeros = [](const std::string& digits) {
        int n = 0;
        for (std::size_t k = digits.size(); k > 1 && digits[k - 1] == '0'; --k) ++n;
        return n;
      };
      const std::size_t open = text.find('(');
      int z = zeros(text.substr(0, open));
      if (open != std::string::npos)
        z = std::max(z, zeros(text.substr(open + 1, text.size() - open - 2)));
      place += z;
    }
    const double unit = std::pow(10.0, place);
    const double slack = 1e-9 * std::fabs(v->number) + 1e-300;
    // A parameter tied to an earlier one (b = a) shows that one's text, its su and all: a value
    // without su would read as exact.
    const fuzzing::Json* held = p->member("held");
    bool tied = false;
    if (held != nullptr && held->kind == fuzzing::Json::Kind::boolean && held->flag) {
      for (int k = 0; k < i && !tied; ++k) {
        const auto earlier = b.values.find(tags[k]);
        tied = earlier != b.values.end() && earlier->second[0] == text;
      }
    }
    if (tied) continue;  // the partner's value and su, checked with the partner
    if (std::fabs(value - v->number) > 0.5 * unit + slack) {
      fuzzing::finding("the CIF value does not give back the JSON value",
                       std::string(tags[i]) + " " + text + " against " + v->text);
    }
    const fuzzing::Json* e = p->member("esd");
    if (has_esd) {
      if (e == nullptr || e->kind != fuzzing::Json::Kind::number)
        fuzzing::finding("a CIF esd the JSON does not have", text);
      if (std::fabs(esd - e->number) > 0.5 * unit + 1e-9 * e->number) {
        fuzzing::finding("the CIF esd does not give back the JSON esd",
                         std::string(tags[i]) + " " + text + " against " + e->text);
      }
    }
  }
}

struct Judged {
  std::vector<std::string> args;
  cli::Parsed parsed;
  int status = 0;
  std::string out, err;
  std::map<std::string, std::string> before, after;
  std::vector<std::string> titles;
};

// The file's text when the run wrote it (new, or changed).
const std::string* written(const Judged& j, const std::string& name) {
  const auto it = j.after.find(name);
  if (it == j.after.end()) return nullptr;
  const auto was = j.before.find(name);
  if (was != j.before.end() && was->second == it->second) return nullptr;
  return &it->second;
}

const fuzzing::Json* parseddocument(const std::string& text, const char* what, fuzzing::Json& doc) {
  std::string why;
  if (!fuzzing::parsejson(text, doc, why))
    fuzzing::finding(std::string("the JSON does not parse: ") + what, why);
  return &doc;
}

void judge(const Judged& j) {
  const cli::Options& o = j.parsed.options;
  // A usage error: from the parse, or outputs that clash with each other or a data set.
  if (j.parsed.error || j.status == 2) {
    if (j.status != 2) fuzzing::finding("a usage error without status 2");
    if (j.err.rfind("torvanew: ", 0) != 0 ||
        j.err.find("\nTry 'torvanew --help' for more information.\n") == std::string::npos) {
      fuzzing::finding("a usage error without its line and hint", j.err);
    }
    if (!j.out.empty()) fuzzing::finding("a usage error wrote to standard output");
    if (j.after != j.before) fuzzing::finding("a usage error wrote a file");
    return;
  }
  // The manual page and the completion script print their text and end as --help does.
  if (o.help || o.version || o.man || o.bash) {
    if (j.status != 0 || j.out.empty()) fuzzing::finding("--help or --version without its text");
    return;
  }
  if (j.status != 0 && j.status != 1)
    fuzzing::finding("an exit status the command line does not give", std::to_string(j.status));
  if (o.cif == std::optional<std::string>("-") && o.json == std::optional<std::string>("-")) {
    fuzzing::finding("the CIF and the JSON both on standard output: neither reads back");
  }
  // Every line of standard error is the program's own or names a data set.
  if (o.cif != "-" && o.json != "-" && o.table != "-") {
    std::size_t p = 0;
    while (p < j.err.size()) {
      const std::size_t nl = j.err.find('\n', p);
      const std::string line =
          j.err.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
      bool ok = line.rfind("torvanew: ", 0) == 0;
      for (const std::string& d : o.datasets) ok = ok || line.rfind(d + ":", 0) == 0;
      if (!ok) fuzzing::finding("a line on standard error that names nothing", line);
      if (nl == std::string::npos) break;
      p = nl + 1;
    }
    std::string console = j.out;
    for (const std::string& t : j.titles) console = without(console, t);
    for (const std::string& a : j.args) console = without(console, a);
    if (const std::string around = showsnonumber(console); !around.empty()) {
      fuzzing::finding("the console shows a number that is none", around);
    }
  }

  // The documents, where they were written.
  fuzzing::Json doc;
  bool have_json = false;
  if (o.json) {
    if (*o.json == "-") {
      if (j.status == 0 || !j.out.empty())
        have_json = parseddocument(j.out, "standard output", doc) != nullptr;
    } else if (const std::string* text = written(j, *o.json)) {
      have_json = parseddocument(*text, "file", doc) != nullptr;
    } else if (j.status == 0) {
      fuzzing::finding("status 0 without the JSON file");
    }
  }
  std::size_t refined = o.datasets.size();
  static const fuzzing::Json none;
  const fuzzing::Json* data_sets = &none;
  if (have_json) {
    // {"schema": "torvanew/2", "data_sets": [one object per data set]}
    const fuzzing::Json* schema = doc.member("schema");
    const fuzzing::Json* sets = doc.member("data_sets");
    if (doc.kind != fuzzing::Json::Kind::object || schema == nullptr ||
        schema->text != "torvanew/2" || sets == nullptr ||
        sets->kind != fuzzing::Json::Kind::array) {
      fuzzing::finding("the JSON is not a torvanew/2 document");
    }
    // A CIF gives an object per data block (FILE:BLOCK) and --files-from names more data sets:
    // then the objects are not one per name.
    bool one_per_name = o.files_from.empty();
    for (std::size_t i = 0; one_per_name && i < sets->items.size() && i < o.datasets.size(); ++i) {
      const fuzzing::Json* file = sets->items[i].member("file");
      if (file != nullptr && file->text.rfind(o.datasets[i] + ":", 0) == 0) one_per_name = false;
    }
    if (one_per_name && sets->items.size() != o.datasets.size()) {
      fuzzing::finding("the JSON is not a torvanew/2 document of one object per data set");
    }
    if (sets != nullptr) data_sets = sets;
    const fuzzing::Json& list = *data_sets;
    refined = 0;
    std::size_t undetermined = 0;
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      const fuzzing::Json& d = list.items[i];
      const fuzzing::Json* file = d.member("file");
      // A name that is no UTF-8 cannot come back byte for byte: JSON holds text.
      const bool comparable = one_per_name && fuzzing::validutf8(o.datasets[i]);
      if (d.kind != fuzzing::Json::Kind::object || file == nullptr ||
          (comparable && file->text != o.datasets[i])) {
        fuzzing::finding("a JSON object without the file it stands for");
      }
      const fuzzing::Json* error = d.member("error");
      if (error == nullptr) {
        ++refined;
        // Refined with a parameter the lines do not fix: its warning, and status 1 said why.
        const fuzzing::Json* warnings = d.member("warnings");
        bool loose = false;
        if (warnings != nullptr)
          for (const fuzzing::Json& w : warnings->items) {
            const fuzzing::Json* kind = w.member("kind");
            loose = loose || (kind != nullptr && kind->text == "undetermined");
          }
        if (loose) {
          ++undetermined;
          if (j.status == 0) fuzzing::finding("status 0 with a parameter undetermined");
          if (comparable &&
              j.err.find(o.datasets[i] + ": refined, but the lines do not determine") ==
                  std::string::npos)
            fuzzing::finding("an undetermined parameter not said on standard error");
        }
      } else if (error->kind != fuzzing::Json::Kind::string || error->text.empty()) {
        fuzzing::finding("a JSON error that is no text");
      }
    }
    if (j.status == 0 && refined != o.datasets.size())
      fuzzing::finding("status 0 with a data set not refined");
    if (j.status == 1 && refined == o.datasets.size() && undetermined == 0 &&
        j.err.find("torvanew: ") == std::string::npos) {
      fuzzing::finding("status 1 with every data set refined and nothing said");
    }
  }
  if (o.cif) {
    std::string text;
    bool have = false;
    if (*o.cif == "-") {
      have = j.status == 0 || !j.out.empty();
      text = j.out;
    } else if (const std::string* t = written(j, *o.cif)) {
      have = true;
      text = *t;
    } else if (j.status == 0) {
      fuzzing::finding("status 0 without the CIF file");
    }
    std::vector<fuzzing::CifBlock> blocks;
    std::string why;
    if (have && !fuzzing::parsecif(text, blocks, why))
      fuzzing::finding("the CIF does not parse", why);
    if (have && have_json) {
      if (blocks.size() != refined)
        fuzzing::finding("the CIF has not one block per refined data set");
      std::size_t k = 0;
      for (const fuzzing::Json& d : data_sets->items) {
        if (d.member("error") != nullptr) continue;
        cifagainstjson(blocks[k++], d);
      }
    }
  }
  if (o.report) {
    if (const std::string* written_report = written(j, *o.report)) {
      const std::string& r = *written_report;
      if (!r.empty() && (r.size() < 2 || r.compare(r.size() - 2, 2, "\r\n") != 0))
        fuzzing::finding("the report ends without CR LF");
      for (std::size_t p = r.find('\n'); p != std::string::npos; p = r.find('\n', p + 1)) {
        if (p == 0 || r[p - 1] != '\r') fuzzing::finding("a report line without CR LF");
      }
    }
  }
  // Everything new in the folder is one of the outputs, whole.
  for (const auto& [name, bytes] : j.after) {
    const bool output = name == o.json || name == o.cif || name == o.report || name == o.table ||
                        name == o.series_plot;
    if (output) continue;
    if (j.before.count(name) != 0) {
      if (j.before.at(name) != bytes) fuzzing::finding("an input file was changed", name);
      continue;
    }
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".svg") == 0) {
      std::string why;
      if (!fuzzing::wellformedxml(bytes, why))
        fuzzing::finding("a plot that is no well-formed XML", name + ": " + why);
      const std::string bad = plotnonumber(bytes);
      if (!bad.empty()) fuzzing::finding("a plot drawn at a number that is none", name + ": " + bad);
      continue;
    }
    fuzzing::finding("a file the run should not have left", name);
  }
}

std::string workdir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz-cli-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr || ::chdir(templ.c_str()) != 0)
    fuzzing::finding("no working folder");
  workdir = templ;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const fuzzing::ProgramInput input =
      fuzzing::splitinput(std::string_view(reinterpret_cast<const char*>(data), size));
  Judged j;
  j.args = arguments(input.answers);
  // No arguments is the dialog, the whole-run target's part.
  if (j.args.empty() || j.args.size() > 40) return 0;
  for (const std::string& a : j.args) {
    if (!staysin(a)) return 0;
  }
  emptyfolder(".");
  for (const auto& [name, bytes] : input.files) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) fuzzing::finding("cannot write an input file", name);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const std::string first = bytes.substr(0, bytes.find_first_of("\r\n"));
    // As the data set holds it (80 wide) and as the console shows it (without trailing blanks).
    for (std::string title : {first.substr(0, 80), first}) {
      j.titles.push_back(title);
      title.erase(title.find_last_not_of(' ') + 1);
      j.titles.push_back(title);
    }
  }
  j.parsed = cli::parsearguments(j.args);
  listfiles(".", "", j.before);

  char* out_text = nullptr;
  char* err_text = nullptr;
  std::size_t out_size = 0, err_size = 0;
  std::FILE* const real_out = stdout;
  std::FILE* const real_err = stderr;
  stdout = ::open_memstream(&out_text, &out_size);
  stderr = ::open_memstream(&err_text, &err_size);
  int status = -1;
  const fuzzing::Ending e = fuzzing::guarded([&] { status = cli::commandline(j.args); }, false);
  textio::closeall();
  std::fclose(stdout);
  std::fclose(stderr);
  stdout = real_out;
  stderr = real_err;
  j.out.assign(out_text, out_size);
  j.err.assign(err_text, err_size);
  std::free(out_text);
  std::free(err_text);

  if (e.kind == fuzzing::Ending::Kind::exited) {
    // Through the report's writer: a numbered report and status 1.
    fuzzing::Report report;
    if (e.status != 1 || !fuzzing::parsereport(e.stderr_text, report)) {
      fuzzing::finding("the command line ended the run otherwise than with a numbered report",
                       e.stderr_text);
    }
    return 0;
  }
  if (!e.stderr_text.empty()) j.err = e.stderr_text + j.err;
  j.status = status;
  listfiles(".", "", j.after);
  judge(j);
  return 0;
}
