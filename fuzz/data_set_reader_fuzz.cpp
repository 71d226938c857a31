// The command line's data set reader against the dialog's on arbitrary bytes. The command line's
// reader must never fail on its own (no crash, no trap, every value finite or an error with a
// line inside the file); and where both readers accept the file, with no reflection of four
// values and no end mark (the two places the command line reads differently on purpose), both
// must give the same title, header and reflections, bit for bit.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "cellrefine/data_set.h"
#include "cli/data_set_reader.h"
#include "harness.h"
#include "run/data_set_file.h"
#include "textio/files.h"
#include "textio/units.h"

namespace {

std::string workdir;

std::string describe(const cellrefine::DataSet& d, int count) {
  auto bits = [](double x) {
    char b[24];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)));
    return std::string(b);
  };
  std::string s = "[" + d.title + "] " + bits(d.wavelength) + " " + bits(d.goniometer_radius) + " " +
                  std::to_string(d.system_code) + "\n";
  const cellrefine::UnitCell& t = d.trial_cell;
  for (double x : {t.a, t.b, t.c, t.alpha, t.beta, t.gamma}) s += bits(x) + " ";
  s += "\n" + std::to_string(count) + " read, " + std::to_string(d.count) + " stored" +
       (d.too_many ? ", too many\n" : "\n");
  for (int i = 0; i < d.count; ++i) {
    const cellrefine::Reflection& r = d.reflections[static_cast<std::size_t>(i)];
    s += std::to_string(r.h) + " " + std::to_string(r.k) + " " + std::to_string(r.l) + " " +
         bits(r.two_theta_obs) + " " + bits(r.auxiliary) + "\n";
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/fuzz-data-set-reader-XXXXXX";
  if (::mkdtemp(templ) == nullptr) fuzzing::finding("mkdtemp failed");
  workdir = templ;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 1;
  for (char c : bytes) lines += c == '\n';

  std::unique_ptr<cli::ReadDataSet> owned;
  const fuzzing::Ending cli_ending = fuzzing::guarded([&] { owned = cli::readdataset(bytes); }, true);
  if (cli_ending.kind != fuzzing::Ending::Kind::returned) fuzzing::finding("the command line's reader ended the run");
  if (!cli_ending.stderr_text.empty()) fuzzing::finding("the command line's reader wrote to standard error");
  const cli::ReadDataSet* mine = owned.get();
  if (mine->error) {
    if (mine->error->line < 1 || static_cast<std::size_t>(mine->error->line) > lines) {
      fuzzing::finding("an error outside the file's lines", mine->error->what);
    }
    if (mine->error->what.empty()) fuzzing::finding("an error without words");
    return 0;
  }
  const cellrefine::DataSet& m = mine->data;
  for (double x : {m.wavelength, m.goniometer_radius, m.trial_cell.a, m.trial_cell.b, m.trial_cell.c,
                   m.trial_cell.alpha, m.trial_cell.beta, m.trial_cell.gamma}) {
    if (!std::isfinite(x)) fuzzing::finding("a header value that is not finite");
  }

  // The dialog's reader, from a file as unit 1; a numbered report means it does not accept the file.
  const std::string path = workdir + "/DATA.TVA";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) fuzzing::finding("cannot write the input file");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  if (bytes.empty()) return 0;  // the dialog's check read refuses an empty file before reading it
  static cellrefine::DataSet theirs;
  theirs = cellrefine::DataSet{};
  int count = 0;
  if (!textio::openunit(textio::dataset_unit, path, textio::OpenStatus::old_file)) {
    fuzzing::finding("cannot open the input file as unit 1");
  }
  const fuzzing::Ending ending = fuzzing::guarded(
      [&] {
        run::readhead(theirs);
        count = run::readrefl(theirs, [](cellrefine::Reflection&) {});
      },
      true);
  textio::closeall();
  if (ending.kind != fuzzing::Ending::Kind::returned) return 0;
  if (mine->four_value_lines > 0 || mine->end_mark) return 0;
  const std::string a = describe(theirs, count);
  const std::string b = describe(m, mine->count);
  if (a != b) fuzzing::finding("the two readers give different values", a + "----\n" + b);
  return 0;
}
