// The Python module's conversion of DataSet's arguments (python/conversion, the code the module
// calls once pybind11 has taken the values out of the Python objects) on mutated arrays, systems,
// titles and options: each set of arguments is refused at the first argument a reading of them
// apart from the conversion finds at fault (TypeError or ValueError, one line naming it), or
// becomes a data set holding exactly the values given, which refines through the module's step
// or is refused with a reason, and whose JSON and CIF read back strictly (for a title beyond
// ASCII).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "harness.h"
#include "line_list_check.h"
#include "output_check.h"
#include "python/bridge.h"
#include "python/conversion.h"
#include "writers/utf8.h"

namespace {

void check(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) fuzzing::finding(what, detail);
}

// Bytes taken from the front; past the end every byte is 0.
struct Reader {
  std::string_view bytes;
  std::size_t at = 0;
  std::uint8_t byte() { return at < bytes.size() ? static_cast<std::uint8_t>(bytes[at++]) : 0; }
  std::uint64_t raw() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{byte()} << (8 * i);
    return v;
  }
  double real() {
    const std::uint64_t v = raw();
    double x;
    std::memcpy(&x, &v, sizeof x);
    return x;
  }
  std::int16_t small() { return static_cast<std::int16_t>(byte() | (byte() << 8)); }
};

// The names the module's callers type: the seven, other cases, and names that are none.
const char* const system_names[] = {
    "triclinic", "monoclinic", "orthorhombic", "hexagonal", "rhombohedral", "tetragonal", "cubic",
    "Cubic",     "HEXAGONAL",  "cubical",      "",          "trigonal",     "cubic ",     "7"};

const char* const term_choices[][2] = {{"", ""},
                                       {"auto", ""},
                                       {"none", ""},
                                       {"zero,displacement", ""},
                                       {"zero,transparency,flat", ""},
                                       {"", "zero=0.01"},
                                       {"average", ""},
                                       {"flat", ""}};

// A title of the input's bytes read as Latin-1: a str of any character below 256, in UTF-8.
std::string latin1(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xc0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3f));
    }
  }
  return out;
}

// The title a data set shows for `given`: its first 80 bytes, cut back to the start of a
// character, without the blanks at its end.
std::string expectedtitle(const std::string& given) {
  std::size_t cut = std::min<std::size_t>(given.size(), cellrefine::title_length);
  while (cut > 0 && cut < given.size() && (static_cast<unsigned char>(given[cut]) & 0xc0) == 0x80)
    --cut;
  std::string t = given.substr(0, cut);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

python::ArrayIn numbersof(Reader& r, int form, std::size_t n) {
  python::ArrayIn a;
  if (form == 2) {
    a.kind = 'O';  // numpy made no numbers of them
    return a;
  }
  const std::size_t count = form == 1 ? (n > 0 ? n - 1 : 0) : form == 3 ? n + 1 : n;
  a.shape = {count};
  for (std::size_t i = 0; i < count; ++i) a.reals.push_back(r.real());
  return a;
}

// Which argument a reading apart from the conversion finds at fault first, as the start of its
// message; empty when every argument is well formed (the completion may still refuse).
std::string firstfault(const python::DataSetIn& in) {
  const python::SystemIn& s = in.system;
  bool system_ok = false;
  if (s.name) {
    std::string lower;
    for (const char c : *s.name)
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < 7; ++i) system_ok = system_ok || lower == system_names[i];
  } else if (s.number) {
    system_ok = *s.number >= 1 && *s.number <= 7;
  }
  if (!system_ok) return "system: ";
  if (in.cell && (in.cell->kind != 'f' || in.cell->shape != std::vector<std::size_t>{6}))
    return "cell: ";
  if (!in.hkl || in.hkl->shape.size() != 2 || in.hkl->shape[1] != 3) return "hkl: an array";
  const python::ArrayIn& h = *in.hkl;
  if (h.kind != 'i' && h.kind != 'u' && h.kind != 'f') return "hkl: indices must be integers";
  const std::size_t n = h.shape[0];
  for (std::size_t column = 0; column < 3; ++column) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t at = 3 * i + column;
      const bool ok = h.kind == 'i' ? h.ints[at] >= INT32_MIN && h.ints[at] <= INT32_MAX
                      : h.kind == 'u'
                          ? h.uints[at] <= INT32_MAX
                          : std::floor(h.reals[at]) == h.reals[at] &&
                                h.reals[at] >= -2147483647.0 && h.reals[at] <= 2147483647.0;
      if (!ok) return "hkl: index ";
    }
  }
  if (in.two_theta.kind != 'f' || in.two_theta.shape != std::vector<std::size_t>{n})
    return "two_theta: ";
  if (in.sigma && (in.sigma->kind != 'f' || in.sigma->shape != std::vector<std::size_t>{n}))
    return "sigma: ";
  return "";
}

int indexat(const python::ArrayIn& h, std::size_t at) {
  return h.kind == 'i'   ? static_cast<int>(h.ints[at])
         : h.kind == 'u' ? static_cast<int>(h.uints[at])
                         : static_cast<int>(h.reals[at]);
}

bool samebits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// byte 0: bit 0 a cell given, bit 1 a radius, bit 2 sigma; bits 3-4 the system as a number, a
// name, neither (a float) or a number of any size; bits 5-7 the terms or known corrections.
// byte 1: bits 0-1 the dtype of hkl (int64, uint64, float64, bool), bits 2-3 its shape (N x 3,
// N x 2, N, no array), bits 4-5 and 6-7 the forms of two_theta and sigma (N numbers, N - 1, no
// numbers, N + 1). byte 2: N; byte 3: the system's number or name. Then the wavelength, the
// radius and the cell as doubles (8 bytes each), the title's length and bytes (Latin-1), and
// for each line its three indices (2 bytes each, 0x7fff: the next 8 bytes are the value's own)
// and its two-theta and sigma as doubles.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r{std::string_view(reinterpret_cast<const char*>(data), size)};
  const std::uint8_t flags = r.byte(), forms = r.byte();
  const std::size_t n = std::min<std::size_t>(r.byte(), 200);
  const std::uint8_t system_value = r.byte();

  python::DataSetIn in;
  switch ((flags >> 3) & 3) {
    case 0:
      in.system.number = static_cast<std::int8_t>(system_value);
      in.system.repr = std::to_string(*in.system.number);
      break;
    case 1:
      in.system.name = system_names[system_value % std::size(system_names)];
      in.system.repr = "'" + *in.system.name + "'";
      break;
    case 2:
      in.system.repr = std::to_string(system_value) + ".0";
      break;
    default:
      in.system.number = static_cast<long long>(r.raw());
      in.system.repr = std::to_string(*in.system.number);
  }
  in.wavelength = r.real();
  const double radius = r.real();
  if (flags & 2) in.radius = radius;
  python::ArrayIn cell;
  cell.shape = {6};
  for (int i = 0; i < 6; ++i) cell.reals.push_back(r.real());
  if (flags & 1) in.cell = cell;
  const std::size_t title_length = r.byte();
  std::string title_bytes;
  for (std::size_t i = 0; i < title_length; ++i) title_bytes += static_cast<char>(r.byte());
  in.title = latin1(title_bytes);

  const int kind_form = forms & 3, shape_form = (forms >> 2) & 3;
  if (shape_form != 3) {
    python::ArrayIn h;
    h.kind = "iufb"[kind_form];
    h.dtype = kind_form == 0   ? "int64"
              : kind_form == 1 ? "uint64"
              : kind_form == 2 ? "float64"
                               : "bool";
    h.shape = shape_form == 0   ? std::vector<std::size_t>{n, 3}
              : shape_form == 1 ? std::vector<std::size_t>{n, 2}
                                : std::vector<std::size_t>{n};
    const std::size_t count = shape_form == 0 ? 3 * n : shape_form == 1 ? 2 * n : n;
    for (std::size_t i = 0; i < count; ++i) {
      const std::int16_t v = r.small();
      const bool own = v == 0x7fff;
      const std::uint64_t bits = own ? r.raw() : 0;
      if (h.kind == 'i') {
        h.ints.push_back(own ? static_cast<std::int64_t>(bits) : v);
      } else if (h.kind == 'u') {
        h.uints.push_back(own ? bits : static_cast<std::uint16_t>(v));
      } else if (h.kind == 'f') {
        double x = v;
        if (own) std::memcpy(&x, &bits, sizeof x);
        h.reals.push_back(x);
      }
    }
    in.hkl = h;
  }
  in.two_theta = numbersof(r, (forms >> 4) & 3, n);
  if (flags & 4) in.sigma = numbersof(r, (forms >> 6) & 3, n);

  const std::string fault = firstfault(in);
  python::Converted made;
  try {
    made = python::convert(in);
  } catch (...) {
    fuzzing::finding("the conversion threw");
  }
  check(made.lines.has_value() != made.error.has_value(), "neither a data set nor an error");
  if (made.error) {
    const python::InputError& e = *made.error;
    check(!e.message.empty() && fuzzing::printable(e.message), "an error that is no line of text",
          e.message);
    if (!fault.empty()) {
      check(e.message.rfind(fault, 0) == 0, "an error at another argument than the first at fault",
            fault + " | " + e.message);
    } else {
      // The completion's refusal: the line at fault counted from 0, or the whole data set's.
      check(!e.type_error, "a TypeError for well-formed arguments", e.message);
      for (const char* name : {"system: ", "cell: ", "hkl: ", "two_theta: ", "sigma: "})
        check(e.message.rfind(name, 0) != 0, "an argument refused that is well formed", e.message);
      if (e.message.rfind("line ", 0) == 0) {
        const long line = std::strtol(e.message.c_str() + 5, nullptr, 10);
        check(line >= 0 && static_cast<std::size_t>(line) < n, "a line outside the lines",
              e.message);
      }
    }
    check(e.type_error == (e.message.ends_with(": numbers expected") ||
                           e.message.find("indices must be integers") != std::string::npos),
          "a TypeError for values that are numbers, or a ValueError for ones that are not",
          e.message);
    return 0;
  }
  check(fault.empty(), "arguments at fault accepted", fault);

  // Exactly what was given.
  const cellrefine::DataSet& d = *made.lines->data;
  check(d.reflections.size() == n, "a data set of another count of lines");
  for (std::size_t i = 0; i < n; ++i) {
    const cellrefine::Reflection& l = d.reflections[i];
    check(l.h == indexat(*in.hkl, 3 * i) && l.k == indexat(*in.hkl, 3 * i + 1) &&
              l.l == indexat(*in.hkl, 3 * i + 2),
          "a line of other indices");
    check(samebits(l.two_theta_obs, in.two_theta.reals[i]), "a line of another two-theta");
    check(l.two_theta_obs > 0 && l.two_theta_obs < 180, "a two-theta outside 0 to 180 accepted");
    if (in.sigma) check(samebits(l.auxiliary, in.sigma->reals[i]), "a line of another sigma");
  }
  check(samebits(d.wavelength, in.wavelength), "another wavelength");
  check(in.radius ? samebits(d.goniometer_radius, *in.radius) && made.lines->radius_known
                  : !made.lines->radius_known,
        "another radius");
  const std::string shown = writers::asutf8(expectedtitle(in.title));
  std::string title = d.title;
  while (!title.empty() && title.back() == ' ') title.pop_back();
  check(writers::asutf8(title) == shown, "the title shown is not the one given, cut",
        writers::asutf8(title) + " | " + shown);
  for (const std::string& w : made.warnings)
    check(!w.empty() && fuzzing::printable(w), "a warning that is no line of text", w);

  // Refined through the module's step, with the options the first byte picks.
  python::Options options;
  const auto& choice = term_choices[flags >> 5];
  const auto wrong = python::parseoptions(choice[0], choice[1], options);
  check(!wrong, "an option of the target refused", wrong ? *wrong : "");
  options.sigma = in.sigma.has_value() && (flags >> 5) == 6;
  python::Refined refined;
  python::refine(*made.lines, options, refined);
  const python::Outcome& o = refined.outcome;
  // An option the data set cannot take ("--terms: the displacement needs the goniometer radius,
  // ...") is a reason as well as a refusal.
  // --sigma refuses the first line whose sigma is not a positive number of at most 180 degrees,
  // by its place from 0 as the constructor counts.
  std::size_t unweighable = n;
  for (std::size_t i = 0; i < n && options.sigma; ++i)
    if (!(in.sigma->reals[i] > 0 && in.sigma->reals[i] <= 180)) {
      unweighable = i;
      break;
    }
  if (unweighable < n) {
    const std::string want = "line " + std::to_string(unweighable) + ": --sigma: ";
    check(o.error && o.error->rfind(want, 0) == 0 && fuzzing::printable(*o.error),
          "a sigma that is no positive number not refused at its line",
          want + " | " + o.error.value_or(""));
  } else if (!(o.error && o.error->rfind("--", 0) == 0 && fuzzing::printable(*o.error))) {
    fuzzing::checkoutcome(o, d);
  }
  if (o.error) {
    check(refined.complaint == *o.error, "a refusal of a nameless data set that names something",
          refined.complaint);
    return 0;
  }
  // The writers are the command line's, whose target reads every output back; here what the
  // conversion adds to them is the title, so the outputs of titles beyond ASCII or with control
  // characters are read back (the rest would only halve the executions).
  bool plain = true;
  for (const char c : in.title) plain = plain && c >= 0x20 && c < 0x7f;
  if (plain) return 0;
  fuzzing::Json json;
  std::string why;
  check(fuzzing::parsejson(python::jsontext(o), json, why), "a JSON that does not read back", why);
  std::vector<fuzzing::CifBlock> blocks;
  check(fuzzing::parsecif(python::ciftext(o), blocks, why) && blocks.size() == 1,
        "a CIF that does not read back as one block", why);
  return 0;
}
