// The Python module: data sets in from numpy arrays or files, refined outcomes out as numpy
// arrays and the command line's own texts. Every number comes from the library through bridge.h;
// this file only converts.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "python/bridge.h"
#include "python/conversion.h"
#include "readers/format_detect.h"
#include "readers/wavelengths.h"

namespace py = pybind11;

namespace python {
namespace {

using DataSetPtr = std::shared_ptr<Lines>;  // never changed once made
using OutcomePtr = std::shared_ptr<const Outcome>;

// pybind11 has no exception of its own for this one.
[[noreturn]] void raiseoserror(int number, const std::string& path) {
  // Given the arguments (number, text, path), OSError picks its own subclass: ENOENT arrives in
  // Python as FileNotFoundError, with errno and filename filled in.
  PyErr_SetObject(PyExc_OSError,
                  py::make_tuple(number, std::strerror(number), py::str(astext(path))).ptr());
  // error_already_set takes over the Python error that is pending at this moment, so
  // PyErr_SetObject has to come first.
  throw py::error_already_set();
}

// Titles and file names may hold bytes that are not UTF-8, which py::str would refuse; astext()
// makes them valid text first.
py::str text(const std::string& bytes) { return py::str(astext(bytes)); }

// A path as the file system spells it, also one that is no valid text.
std::string pathbytes(const py::object& path) {
  // os.fsencode takes str, bytes and path objects alike. On POSIX systems it also turns the
  // surrogate escapes of an undecodable name back into the original bytes, so such a file can
  // still be opened.
  return py::bytes(py::module_::import("os").attr("fsencode")(path)).cast<std::string>();
}

// The one place where the checks of conversion.cpp, which do not know Python, become exceptions.
// pybind11 translates both types when the bound function is left.
[[noreturn]] void raise(const InputError& e) {
  if (e.type_error) throw py::type_error(e.message);
  throw py::value_error(e.message);
}

// A bare number becomes an array without dimensions and so an empty shape, which numbers() then
// refuses because it asks for exactly one dimension.
std::vector<std::size_t> shapeof(const py::array& a) {
  std::vector<std::size_t> shape;
  for (py::ssize_t d = 0; d < a.ndim(); ++d) shape.push_back(static_cast<std::size_t>(a.shape(d)));
  return shape;
}

// Values as numpy's doubles, or kind 'O' when numpy can make no numbers of them.
ArrayIn numbersin(const py::object& values) {
  // forcecast lets numpy convert lists, integers and narrower floats to double instead of turning
  // them away for their dtype.
  py::array_t<double, py::array::forcecast> a;
  try {
    // ensure() clears numpy's error and returns an empty handle when the conversion fails, hence
    // the test of a below as well as the catch.
    a = py::array_t<double, py::array::forcecast>::ensure(values);
  } catch (py::error_already_set&) {
    a = {};
  }
  ArrayIn in;
  if (!a) {
    // The kind alone carries the failure: numbers() answers it with a TypeError that names the
    // argument, which this function does not know.
    in.kind = 'O';
    return in;
  }
  in.shape = shapeof(a);
  // Row order, whatever the strides.
  const py::array_t<double, py::array::c_style | py::array::forcecast> c =
      py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
  // Every element is copied, whatever the number of dimensions. A two-dimensional input therefore
  // gets this far and is refused later by its shape.
  in.reals.assign(c.data(), c.data() + c.size());
  return in;
}

// hkl with integers of any width as 64 bits (unsigned as unsigned: numpy's cast to a signed type
// would wrap those past 2**63 to negatives), floats as doubles; none when numpy made no array.
std::optional<ArrayIn> indicesin(const py::object& hkl) {
  // No dtype is asked for here, so numpy keeps the one the values have and the checks can still
  // tell integers from floats, booleans and objects.
  const py::array a = py::array::ensure(hkl);
  if (!a) return std::nullopt;
  ArrayIn in;
  in.kind = a.dtype().kind();
  in.dtype = py::str(a.dtype()).cast<std::string>();
  in.shape = shapeof(a);
  // An array of the wrong shape goes on without elements. indices() tests the shape first and
  // reports it, so the empty vectors are not read.
  if (in.shape.size() != 2 || in.shape[1] != 3) return in;
  using flags = py::array;
  // Any other kind, such as 'b' for booleans or 'O' for objects, leaves all three vectors empty;
  // indices() refuses it with the dtype's name in the message.
  if (in.kind == 'i') {
    // c_style asks for contiguous row order, copying a transposed or sliced array where needed.
    // indexcolumn() depends on it when it computes 3 * i + column.
    const auto v = py::array_t<long long, flags::c_style | flags::forcecast>::ensure(a);
    in.ints.assign(v.data(), v.data() + v.size());
  } else if (in.kind == 'u') {
    const auto v = py::array_t<unsigned long long, flags::c_style | flags::forcecast>::ensure(a);
    in.uints.assign(v.data(), v.data() + v.size());
  } else if (in.kind == 'f') {
    // Kind 'f' covers half and single precision, which widen exactly, and long double, which is
    // rounded to double here.
    const auto v = py::array_t<double, flags::c_style | flags::forcecast>::ensure(a);
    in.reals.assign(v.data(), v.data() + v.size());
  }
  return in;
}

// PyIndex_Check accepts Python's int and numpy's integers but no float. 7.0 therefore leaves both
// name and number empty, and systemcode() refuses it with its repr in the message.
SystemIn systemin(const py::object& system) {
  SystemIn in;
  if (py::isinstance<py::str>(system)) {
    in.name = system.cast<std::string>();
  } else if (PyIndex_Check(system.ptr())) {
    in.number = py::int_(system).cast<long long>();
  }
  in.repr = py::repr(system).cast<std::string>();
  return in;
}

// The qualified call hands over a SystemIn and so reaches the check declared in conversion.h, not
// this wrapper again.
int systemcode(const py::object& system) {
  const auto code = python::systemcode(systemin(system));
  if (const auto* e = std::get_if<InputError>(&code)) raise(*e);
  return std::get<int>(code);
}

// read() checks its cell through this function, so it shares numbers() and its messages with the
// DataSet constructor.
std::vector<double> column(const py::object& values, const char* name, std::size_t n) {
  auto v = numbers(numbersin(values), name, n);
  if (const auto* e = std::get_if<InputError>(&v)) raise(*e);
  return std::move(std::get<std::vector<double>>(v));
}

DataSetPtr makedataset(const py::object& hkl, const py::object& two_theta, double wavelength,
                       const py::object& system, const py::object& cell, const py::object& radius,
                       const py::object& sigma, const std::string& title) {
  // The arguments are only gathered into plain values here. convert() does the checks and the
  // completion, and its result comes back as an exception, as warnings or as the finished data
  // set.
  DataSetIn in;
  in.title = title;
  in.wavelength = wavelength;
  // The system is judged before the radius is taken, as the arguments come.
  in.system = systemin(system);
  // Called for its exception alone: the code it returns is dropped, and convert() works it out
  // again from in.system.
  systemcode(system);
  if (!radius.is_none()) in.radius = radius.cast<double>();
  if (!cell.is_none()) in.cell = numbersin(cell);
  in.hkl = indicesin(hkl);
  in.two_theta = numbersin(two_theta);
  if (!sigma.is_none()) in.sigma = numbersin(sigma);
  Converted made = convert(in);
  // Either error or lines is set, so this test has to stand before lines is dereferenced at the
  // end.
  if (made.error) raise(*made.error);
  for (const std::string& w : made.warnings) {
    // A nonzero return means that Python's warning filter turned the warning into an error. The
    // exception is then already pending and must be passed on, and no data set is made.
    if (PyErr_WarnEx(PyExc_UserWarning, w.c_str(), 1) != 0) throw py::error_already_set();
  }
  // The shared pointer is the holder type that the DataSet class is bound with, so Python and a
  // running refinement can own the same data set together.
  return std::make_shared<Lines>(std::move(*made.lines));
}

template <typename T>
py::array_t<T> array(const std::vector<T>& v) {
  // The array owns its memory and the values are copied into it, so it outlives the vector and can
  // be changed in Python without touching the outcome. An empty vector gives an array of length 0.
  py::array_t<T> a(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

// The options of refine() and refine_many(), checked before any data set is touched.
Options options(const py::object& terms, const py::object& known, bool sigma, bool reject_outliers,
                const py::object& exclude, double level) {
  // None: not given, as a command line without --terms (a list of d then refines the cell alone
  // with a note, not an error).
  std::string t;
  // Nothing to do: t stays empty, which parseoptions() takes as "not given".
  if (terms.is_none()) {
  } else if (py::isinstance<py::str>(terms)) {
    t = terms.cast<std::string>();
  } else {
    // A list is joined into the command line's own form: ["zero", "displacement"] becomes
    // "zero,displacement". Unknown names are left for parseoptions() to refuse.
    for (const py::handle name : terms)
      t += (t.empty() ? "" : ",") + py::str(name).cast<std::string>();
    // An empty list asks for no terms. Left as empty text it would count as not given, which means
    // the average.
    if (t.empty()) t = "none";
  }
  std::string k;
  if (py::isinstance<py::str>(known)) {
    k = known.cast<std::string>();
  } else if (!known.is_none()) {
    // {"zero": 0.01, "mu": 5} becomes "zero=0.01,mu=5.0". Going through py::float_ lets integers
    // and numpy's numbers in and gives them all the same spelling.
    for (const auto item : py::dict(known)) {
      // repr reads back to the same double
      k +=
          (k.empty() ? "" : ",") + py::str(item.first).cast<std::string>() + "=" +
          py::repr(py::float_(py::reinterpret_borrow<py::object>(item.second))).cast<std::string>();
    }
    // An empty dict would leave k empty and so pass for "no known corrections"; it is refused
    // instead of quietly running another kind of refinement.
    if (k.empty()) throw py::value_error("known: no correction given");
  }
  // With known corrections the cell is refined alone: the default "average" stands for that.
  if (!k.empty() && t == "average") t.clear();
  Options o;
  // This sets o.terms and o.known, which the rules below test, so it has to run before them.
  if (const auto error = parseoptions(t, k, o)) {
    std::string message = *error;
    // The message names the command line's option; without the two dashes "--terms: unknown term
    // 'x'" names the Python argument instead.
    if (message.rfind("--", 0) == 0) message.erase(0, 2);
    throw py::value_error(message);
  }
  // As the command line takes --sigma, --reject-outliers, --exclude and --level, with its rules.
  o.sigma = sigma;
  if (reject_outliers && (o.terms != results::Terms::average || o.known))
    throw py::value_error(
        "reject_outliers: outliers are rejected from the averaged refinement: not with terms or "
        "known");
  o.reject_outliers = reject_outliers;
  for (const py::handle line : exclude) {
    // The type is tested first because py::len would raise an error of its own for an object
    // without a length, such as a plain integer.
    if (!py::isinstance<py::sequence>(line) || py::len(line) != 3)
      throw py::value_error("exclude: each line is three indices (h, k, l)");
    const py::sequence hkl = py::reinterpret_borrow<py::sequence>(line);
    o.excluded.push_back({hkl[0].cast<int>(), hkl[1].cast<int>(), hkl[2].cast<int>()});
  }
  // Written as a negation so that NaN, for which both comparisons are false, is refused too.
  if (!(level > 0 && level < 1))
    throw py::value_error("level: the F-test's level lies between 0 and 1 (0.9 unless given)");
  // The exact comparison works because the bindings' default is the same literal 0.9. An explicit
  // level=0.9 cannot be told from the default and passes in every mode.
  if (level != 0.9 && (o.terms != results::Terms::automatic || o.known))
    throw py::value_error("level: the F-test's level is the automatic mode's: give terms=\"auto\"");
  o.level = level;
  return o;
}

// Python's view of one outcome. The pointer shares ownership with the Refined block that the
// outcome was written into, so the outcome lives as long as any Result that refers to it. It
// points to const, and every property reads through o().
class Result {
 public:
  explicit Result(OutcomePtr o) : o_(std::move(o)) {}
  const Outcome& o() const { return *o_; }

 private:
  OutcomePtr o_;
};

py::dict celldict(const std::array<CellValue, 7>& cell) {
  py::dict d;
  // The values are copied into Python objects, so the dict stays valid after the Result is gone.
  // Keys come in the order of cell_names, with the volume at index 6.
  for (std::size_t i = 0; i < 7; ++i) d[cell_names[i]] = cell[i];
  return d;
}

template <std::size_t count>
py::tuple termnames(const std::array<bool, count>& s) {
  // The flags of an F-test step and of a subset both use this order, so flags {true, false, true,
  // false} give ("zero_shift", "transparency"). An array may be shorter than the four names but
  // not longer.
  static constexpr const char* names[4] = {"zero_shift", "displacement", "transparency",
                                           "flat_specimen"};
  py::list l;
  for (std::size_t i = 0; i < count; ++i) {
    if (s[i]) l.append(names[i]);
  }
  return py::tuple(l);
}

int cellindex(const std::string& name) {
  for (int i = 0; i < 7; ++i) {
    if (name == cell_names[i]) return i;
  }
  // The repr writes the volume as V, so quote() takes that spelling as well as the name in
  // cell_names.
  if (name == "V") return 6;
  throw py::value_error("quote: no cell parameter '" + name +
                        "' (a, b, c, alpha, beta, gamma, volume)");
}

// Spreads the reflections into parallel columns: entry i of every array belongs to reflection i,
// the same index that keys the deletions dict.
py::dict linearrays(const Outcome& o) {
  const std::size_t n = o.reflections.size();
  std::vector<int> h(n), k(n), l(n);
  std::vector<double> obs(n), cor(n), cal(n), dobs(n), dcal(n), lev(n), t(n);
  std::vector<bool> out(n), high(n);
  // A numpy float column cannot hold None, so NaN stands for a value that the line does not have.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& r = o.reflections[i];
    h[i] = r.h, k[i] = r.k, l[i] = r.l;
    obs[i] = r.two_theta_obs, cor[i] = r.two_theta_corrected, cal[i] = r.two_theta_calc;
    dobs[i] = r.d_obs, dcal[i] = r.d_calc;
    lev[i] = r.diagnostics ? r.diagnostics->leverage : nan;
    // Two things can be absent: the diagnostics as a whole, or the studentised residual within
    // them. Both must be tested before the inner value is read.
    t[i] = r.diagnostics && r.diagnostics->rstudent ? *r.diagnostics->rstudent : nan;
    // Without diagnostics both flags become False, so False alone does not show that the line was
    // examined. A NaN leverage marks that case.
    out[i] = r.diagnostics && r.diagnostics->outlier;
    high[i] = r.diagnostics && r.diagnostics->high_leverage;
  }
  // vector<bool> packs its bits and has no plain bool storage to point at, so each flag is written
  // out as a bool of its own.
  auto flags = [](const std::vector<bool>& v) {
    py::array_t<bool> a(static_cast<py::ssize_t>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) a.mutable_data()[i] = v[i];
    return a;
  };
  py::dict d;
  d["h"] = array(h), d["k"] = array(k), d["l"] = array(l);
  d["two_theta_obs"] = array(obs), d["two_theta_corrected"] = array(cor),
  d["two_theta_calc"] = array(cal);
  d["d_obs"] = array(dobs), d["d_calc"] = array(dcal);
  d["leverage"] = array(lev), d["rstudent"] = array(t);
  d["outlier"] = flags(out), d["high_leverage"] = flags(high);
  return d;
}

std::string reprof(const Outcome& o) {
  std::string s = "<torvanew.Result";
  if (!o.title.empty()) s += " '" + astext(o.title) + "'";
  s += ": " + std::string(modename(o)) + ", " + o.system_name;
  // The parameters the system leaves free, then the volume.
  for (int i = 0; i < 7; ++i) {
    // Held parameters are fixed or tied by the system and would only repeat what its name says: a
    // cubic cell shows a and V.
    if (!o.cell[static_cast<std::size_t>(i)].held)
      s += std::string(", ") + (i == 6 ? "V" : cell_names[i]) + " = " + cellquote(o, i);
  }
  s += ", " + std::to_string(o.lines) + " lines";
  if (!o.warnings.empty()) {
    s += ", " + std::to_string(o.warnings.size()) +
         (o.warnings.size() == 1 ? " warning" : " warnings");
  }
  return s + ">";
}

std::string trimmed(const std::string& title) {
  // For a title that is empty or all blanks the search returns npos, and npos + 1 wraps to 0, so
  // the result is empty. "ab  " finds index 1 and keeps two characters.
  return title.substr(0, title.find_last_not_of(' ') + 1);
}

std::string reprof(const Lines& x) {
  std::string s = "<torvanew.DataSet";
  // The file name further down is shown only when there is one; a data set built from arrays has
  // none.
  if (const std::string t = trimmed(x.data->title); !t.empty()) s += " '" + astext(t) + "'";
  s += ": " + systemname(x.data->system_code) + ", " + std::to_string(x.data->reflections.size()) +
       " lines";
  if (!x.name.empty()) s += ", from " + astext(x.name);
  return s + ">";
}

const char* refine_doc =
    R"(Refines the unit cell of one data set by Cohen's least-squares method, as the command line
refines one file (torvanew --terms TERMS --known KNOWN FILE), to the same bits.

terms   None (the default) or "average": the cell averaged over the sixteen subsets of zero
        shift, displacement, transparency and flat specimen, weighted by AICc; "auto": the terms
        chosen by F-test;
        "none": the cell alone; or a list of "zero", "displacement", "transparency", "flat"
        (a list or one comma-separated string). A data set of d-spacings refines the cell
        alone: with None it says so in its notes, any terms but "none" raise ValueError; one
        without a goniometer radius leaves the subsets with displacement or transparency out
        of the average, and raises ValueError for terms that ask for them.
known   known corrections, applied to the angles before the cell is refined alone: a dict
        {"zero": deg, "displacement": mm, "mu": 1/mm, "thickness": mm, "slit": deg} (any of
        them) or the command line's text "zero=0.01,mu=5". With known, terms must be None,
        "average" (then meaning the cell alone) or "none".
sigma   weight each line by its own sigma(2theta) (the fifth value, a table's sigma column),
        raised to 0.001 deg, as --sigma
reject_outliers
        averaged mode: drop up to two lines beyond the Bonferroni bound, as --reject-outliers
exclude lines to leave out, each (h, k, l), as --exclude
level   the automatic mode's F-test level (0 < level < 1), as --level

Raises ValueError with the command line's message for bad options, a refused data set or a
failed refinement.)";

const char* refine_many_doc =
    R"(Refines every data set of the list with the same options as refine(), without the Python
interpreter's lock and without a Python loop; threads > 1 refines on that many threads (each
data set is independent, so the results are those of one thread).

errors  "raise": a data set that fails raises ValueError ("data set 3: data set refused: ...")
        after all were refined; "none": its place in the list holds None.)";

// Each outcome refined in place in the block its Result will own: no move of it afterwards and
// no second allocation of it.
std::vector<std::shared_ptr<Refined>> refineall(const std::vector<DataSetPtr>& sets,
                                                const Options& o, int threads) {
  // All slots and their blocks exist before a thread starts. The vector is not resized afterwards,
  // so each thread can write to its own element without a lock.
  std::vector<std::shared_ptr<Refined>> out(sets.size());
  for (auto& r : out) r = std::make_shared<Refined>();
  // From here to the return no Python object may be touched. The shared pointers in sets keep the
  // data sets alive even if Python drops its references meanwhile.
  py::gil_scoped_release unlocked;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // fetch_add gives each index to exactly one thread, and a thread that finishes early simply
    // takes the next one, so a slow data set does not hold up the rest. Each thread stops at its
    // first index past the end.
    for (std::size_t i; (i = next.fetch_add(1)) < sets.size();) refine(*sets[i], o, *out[i]);
  };
  std::vector<std::thread> pool;
  // The calling thread works too, so one thread fewer is started, and no more than there are data
  // sets: threads = 4 with 3 sets starts two and uses three in all.
  for (int t = 1; t < threads && static_cast<std::size_t>(t) < sets.size(); ++t)
    pool.emplace_back(work);
  work();
  // The threads hold references to next, sets, o and out, so all of them must have ended before
  // this function returns.
  for (std::thread& t : pool) t.join();
  return out;
}

}  // namespace
}  // namespace python

// The name _core has to match the extension file's name, since Python's import looks for the
// function PyInit__core. Vectors pass through pybind11/stl.h as copies: a list changed in Python
// leaves the outcome as it was.
PYBIND11_MODULE(_core, m) {
  using namespace python;
  using namespace pybind11::literals;
  m.doc() = "Unit cells refined from indexed powder lines by Cohen's least-squares method.";
  m.attr("__version__") = TORVANEW_VERSION;

  py::class_<CellValue>(m, "CellValue",
                        "A cell parameter: value, esd (0 when held, None when undetermined), held "
                        "(fixed or tied by the system), undetermined (the lines do not determine "
                        "it), equal_to (the parameter it is tied to, or '').")
      .def_readonly("value", &CellValue::value)
      .def_property_readonly("esd",
                             [](const CellValue& v) -> py::object {
                               // An undetermined parameter gives None rather than a number, so it
                               // cannot be mistaken for a held one, whose esd is 0. Both arms are
                               // wrapped in py::object because the conditional needs one common
                               // type.
                               return v.undetermined ? py::object(py::none())
                                                     : py::object(py::float_(v.esd));
                             })
      .def_readonly("held", &CellValue::held)
      .def_readonly("undetermined", &CellValue::undetermined)
      .def_readonly("equal_to", &CellValue::equal_to)
      .def("__repr__", [](const CellValue& v) {
        // Numbers go through Python's own float repr, so the text shows the shortest digits that
        // read back. The undetermined flag is added only when it is set.
        return "CellValue(value=" + py::repr(py::float_(v.value)).cast<std::string>() + ", esd=" +
               (v.undetermined ? std::string("None")
                               : py::repr(py::float_(v.esd)).cast<std::string>()) +
               ", held=" + (v.held ? "True" : "False") +
               (v.undetermined ? ", undetermined=True" : "") + ")";
      });

  py::class_<TermValue>(
      m, "Term",
      "An error term in instrument units: refined or known, its value (None when neither), esd "
      "(None unless refined and determined), undetermined and unit.")
      .def_readonly("refined", &TermValue::refined)
      .def_readonly("known", &TermValue::known)
      .def_property_readonly("value",
                             [](const TermValue& t) -> py::object {
                               // A term that is neither refined nor known took no part in the fit,
                               // so None is returned in place of the field's number.
                               return t.refined || t.known ? py::object(py::float_(t.value))
                                                           : py::object(py::none());
                             })
      .def_property_readonly("esd",
                             [](const TermValue& t) -> py::object {
                               // A known term was put in by the user and not fitted, so it has no
                               // esd; neither has a refined term that the lines leave
                               // undetermined.
                               return t.refined && !t.undetermined ? py::object(py::float_(t.esd))
                                                                   : py::object(py::none());
                             })
      .def_readonly("undetermined", &TermValue::undetermined)
      .def_property_readonly("unit", [](const TermValue& t) { return std::string(t.unit); })
      .def("__repr__", [](const TermValue& t) {
        std::string s = t.refined ? "refined" : t.known ? "known" : "none";
        if (t.refined || t.known)
          s += ", value=" + py::repr(py::float_(t.value)).cast<std::string>();
        if (t.refined) s += ", esd=" + py::repr(py::float_(t.esd)).cast<std::string>();
        return "Term(" + s + ", unit='" + t.unit + "')";
      });

  py::class_<FtestStep>(m, "FtestStep",
                        "One step of the automatic mode's F-test: the best selection of `terms` "
                        "error terms against the best of one fewer.")
      .def_property_readonly("terms", [](const FtestStep& s) { return termnames(s.selection); })
      .def_readonly("chisq", &FtestStep::chisq)
      .def_readonly("chisq_fewer", &FtestStep::chisq_fewer)
      .def_readonly("freedom", &FtestStep::freedom)
      .def_readonly("lowered", &FtestStep::lowered)
      .def_readonly("f", &FtestStep::f)
      .def_readonly("probability", &FtestStep::probability)
      .def_readonly("kept", &FtestStep::kept)
      .def("__repr__", [](const FtestStep& s) {
        // termnames() returns a tuple, so Python's repr adds the quotes, and the trailing comma
        // when there is a single term.
        return "FtestStep(terms=" + py::repr(termnames(s.selection)).cast<std::string>() +
               ", kept=" + (s.kept ? "True" : "False") + ")";
      });

  py::class_<Subset>(m, "Subset",
                     "Averaged mode: one of the sixteen subsets of zero shift, displacement, "
                     "transparency and flat specimen.")
      .def_property_readonly("terms", [](const Subset& s) { return termnames(s.terms); })
      .def_readonly("chisq", &Subset::chisq)
      .def_readonly("aicc", &Subset::aicc)
      .def_readonly("weight", &Subset::weight)
      .def_readonly("freedom", &Subset::freedom)
      .def_readonly("admissible", &Subset::admissible)
      .def_readonly("reason", &Subset::reason)
      .def_property_readonly("cell",
                             [](const Subset& s) -> py::object {
                               // The cell is optional: a subset without one gives None, and the
                               // pointer is dereferenced only after the test.
                               return s.cell ? py::object(celldict(*s.cell))
                                             : py::object(py::none());
                             })
      .def("__repr__", [](const Subset& s) {
        return "Subset(terms=" + py::repr(termnames(s.terms)).cast<std::string>() +
               ", weight=" + py::repr(py::float_(s.weight)).cast<std::string>() + ")";
      });

  py::class_<Deletion>(m, "Deletion",
                       "An outlier's refit without it, with the same error terms: the cell, and "
                       "each parameter's change from the full refinement in units of its esd (None "
                       "where that esd is 0 or the parameter held).")
      .def_readonly("refined", &Deletion::refined)
      .def_property_readonly("cell",
                             [](const Deletion& d) -> py::object {
                               // The refined flag guards the cell and the shifts alike: without a
                               // completed refit both properties give None instead of whatever the
                               // fields hold.
                               return d.refined ? py::object(celldict(d.cell))
                                                : py::object(py::none());
                             })
      .def_property_readonly("shift_in_esd",
                             [](const Deletion& d) -> py::object {
                               if (!d.refined) return py::none();
                               py::dict x;
                               // Keyed like the cell dict, so a parameter's shift and its value
                               // are found under the same name.
                               for (std::size_t i = 0; i < 7; ++i)
                                 x[cell_names[i]] = d.shift_in_esd[i];
                               return x;
                             })
      .def("__repr__", [](const Deletion& d) {
        return std::string("Deletion(refined=") + (d.refined ? "True" : "False") + ")";
      });

  // Bound with a shared pointer as holder, which lets refine() and refine_many() keep a data set
  // alive while the interpreter lock is released. The properties only read and return copies, so
  // several threads may refine one data set at once.
  py::class_<Lines, DataSetPtr>(
      m, "DataSet",
      "One indexed powder pattern: the lines' indices and observed two-theta with the instrument's "
      "wavelength and radius, the crystal system and a trial cell.")
      .def(py::init(&makedataset), "hkl"_a, "two_theta"_a, "wavelength"_a, "system"_a,
           "cell"_a = py::none(), "radius"_a = py::none(), "sigma"_a = py::none(), "title"_a = "",
           R"(A data set from arrays or anything array-like.

hkl        N x 3 integers (any integer dtype, or floats that are whole numbers)
two_theta  N observed angles, degrees (any float dtype or a list)
wavelength angstrom
system     1 to 7 or its name: "triclinic", "monoclinic" (b unique), "orthorhombic",
           "hexagonal" (hexagonal axes, also trigonal), "rhombohedral" (rhombohedral axes),
           "tetragonal", "cubic"
cell       trial cell (a, b, c, alpha, beta, gamma); None: fitted to the lines (see notes).
           The refinement is linear in the cell's quadratic form, so the trial changes the
           result in its last digits only.
radius     goniometer radius, mm; None: 0, and the displacement (mm) and absorption (1/mm)
           have no value then
sigma      N values of sigma(2theta), degrees, kept with the lines (the data set file's fifth
           column); they weight the lines only in refine(..., sigma=True)
title      as a data set holds it: its first 80 bytes in UTF-8, cut before a character that
           would cross them

Completed as the command line completes a line list it reads: ValueError for arrays of the
wrong shape, values that are no indices, a two-theta outside 0 to 180 or indices 0 0 0
("line 3: ..." counts from 0), or no trial cell that the lines can give; TypeError for values
that are no numbers; a UserWarning when the lines fit no cell of the given system.)")
      .def_property_readonly("title", [](const Lines& x) { return text(trimmed(x.data->title)); })
      .def_property_readonly("file", [](const Lines& x) { return text(x.name); })
      .def_property_readonly("wavelength", [](const Lines& x) { return x.data->wavelength; })
      .def_property_readonly("radius", [](const Lines& x) { return x.data->goniometer_radius; })
      .def_property_readonly("system", [](const Lines& x) { return x.data->system_code; })
      .def_property_readonly("system_name",
                             [](const Lines& x) { return systemname(x.data->system_code); })
      .def_property_readonly(
          "cell",
          [](const Lines& x) {
            const cellrefine::UnitCell& t = x.data->trial_cell;
            return py::make_tuple(t.a, t.b, t.c, t.alpha, t.beta, t.gamma);
          },
          "the trial cell (a, b, c, alpha, beta, gamma)")
      .def_property_readonly(
          "hkl",
          [](const Lines& x) {
            const auto& r = x.data->reflections;
            // A new N x 3 array is made at each access; changing it in Python does not change the
            // data set.
            py::array_t<int> a({static_cast<py::ssize_t>(r.size()), py::ssize_t{3}});
            // The number of dimensions is checked once here and the element accesses below are
            // unchecked, so the loop must keep to the shape given above.
            auto w = a.mutable_unchecked<2>();
            for (std::size_t i = 0; i < r.size(); ++i) {
              const auto j = static_cast<py::ssize_t>(i);
              w(j, 0) = r[i].h, w(j, 1) = r[i].k, w(j, 2) = r[i].l;
            }
            return a;
          })
      .def_property_readonly("two_theta",
                             [](const Lines& x) {
                               std::vector<double> v;
                               for (const auto& r : x.data->reflections)
                                 v.push_back(r.two_theta_obs);
                               return array(v);
                             })
      .def_property_readonly("sigma",
                             [](const Lines& x) {
                               std::vector<double> v;
                               // The auxiliary value is where build() keeps a given sigma. It is
                               // returned whether or not a refinement uses it as a weight.
                               for (const auto& r : x.data->reflections) v.push_back(r.auxiliary);
                               return array(v);
                             })
      .def_property_readonly(
          "notes", [](const Lines& x) { return x.notes; },
          "what was chosen in building it: the trial cell formed from the lines")
      .def("__len__", [](const Lines& x) { return x.data->reflections.size(); })
      .def("__repr__", [](const Lines& x) { return reprof(x); });

  // No constructor is bound, so Python code gets a Result only from refine() or refine_many(). The
  // properties read the one stored outcome and refine nothing again.
  py::class_<Result>(m, "Result", "The outcome of one refinement, as the command line writes it.")
      .def_property_readonly("file", [](const Result& r) { return text(r.o().file); })
      .def_property_readonly("title", [](const Result& r) { return text(r.o().title); })
      .def_property_readonly("system", [](const Result& r) { return r.o().system_code; })
      .def_property_readonly("system_name", [](const Result& r) { return r.o().system_name; })
      .def_property_readonly("setting", [](const Result& r) { return r.o().setting; })
      .def_property_readonly(
          "mode", [](const Result& r) { return modename(r.o()); },
          "'averaged', 'automatic', 'user-defined' or 'known', as in the JSON")
      .def_property_readonly("line_count", [](const Result& r) { return r.o().lines; })
      .def_property_readonly("freedom", [](const Result& r) { return r.o().freedom; })
      .def_property_readonly("wavelength", [](const Result& r) { return r.o().wavelength; })
      .def_property_readonly(
          "cell", [](const Result& r) { return celldict(r.o().cell); },
          "{'a', 'b', 'c', 'alpha', 'beta', 'gamma', 'volume'}: CellValue")
      .def_property_readonly("exact_fit", [](const Result& r) { return r.o().exact_fit; })
      .def_property_readonly(
          "terms",
          [](const Result& r) {
            const Outcome& o = r.o();
            py::dict d;
            d["zero_shift"] = o.zero_shift, d["displacement"] = o.displacement;
            d["transparency"] = o.transparency, d["flat_specimen"] = o.flat_specimen;
            return d;
          },
          "{'zero_shift' (deg two-theta), 'displacement' (mm), 'transparency' (absorption "
          "coefficient, 1/mm), 'flat_specimen' (equatorial divergence, deg)}: Term")
      .def_property_readonly("known_thickness",
                             [](const Result& r) { return r.o().known_thickness; })
      .def_property_readonly(
          "flat_coefficient",
          [](const Result& r) -> py::object {
            // The optional is tested before the pair is taken apart; the tuple is (value, esd).
            const auto& c = r.o().flat_coefficient;
            return c ? py::object(py::make_tuple((*c)[0], (*c)[1])) : py::object(py::none());
          },
          "(value, esd) of the refined flat-specimen coefficient (1/A^2) when it is 0 or more (no "
          "divergence), else None")
      .def_property_readonly("rms_two_theta", [](const Result& r) { return r.o().rms_two_theta; })
      .def_property_readonly(
          "chisq_per_freedom",
          [](const Result& r) -> py::object {
            const auto& c = r.o().chisq_per_freedom;
            return c ? py::object(py::float_(*c)) : py::object(py::none());
          },
          "the final fit's chi-square over its degrees of freedom (nominal sigma), None without "
          "degrees of freedom")
      .def_property_readonly("parameters", [](const Result& r) { return r.o().parameters; })
      .def_property_readonly("parameter_values",
                             [](const Result& r) { return array(r.o().values); })
      .def_property_readonly(
          "covariance",
          [](const Result& r) {
            const auto n = static_cast<py::ssize_t>(r.o().parameters.size());
            py::array_t<double> a({n, n});
            // The values are copied straight through, so the outcome must hold exactly M * M of
            // them for M parameters, 16 for four. In numpy's row order value i * M + j lands at
            // row i, column j.
            std::copy(r.o().covariance.begin(), r.o().covariance.end(), a.mutable_data());
            return a;
          },
          "M x M covariance of the parameter values, in the fit's units")
      .def_property_readonly(
          "lines", [](const Result& r) { return linearrays(r.o()); },
          "dict of numpy arrays, one entry per line: h, k, l (int32), two_theta_obs, "
          "two_theta_corrected, two_theta_calc (deg), d_obs, d_calc (A), leverage, rstudent "
          "(NaN where undefined), outlier, high_leverage (bool)")
      .def_property_readonly(
          "deletions",
          [](const Result& r) {
            py::dict d;
            const auto& lines = r.o().reflections;
            for (std::size_t i = 0; i < lines.size(); ++i) {
              // Only lines that have diagnostics with a deletion get an entry, so the dict is
              // sparse: with one outlier at index 4 its only key is 4, the same position as in the
              // arrays of lines.
              if (lines[i].diagnostics && lines[i].diagnostics->deletion)
                d[py::int_(i)] = *lines[i].diagnostics->deletion;
            }
            return d;
          },
          "{line index: Deletion} for the outliers: the cell refined without each")
      .def_property_readonly(
          "warnings", [](const Result& r) { return warnings(r.o()); }, "list of (kind, message)")
      .def_property_readonly("ftest", [](const Result& r) { return r.o().ftest; })
      .def_property_readonly("unstable", [](const Result& r) { return r.o().unstable; })
      .def_property_readonly("nonconverged", [](const Result& r) { return r.o().nonconverged; })
      .def_property_readonly(
          "subsets",
          [](const Result& r) {
            const auto& a = r.o().averaged;
            // Returned by value, so Python gets a list of its own. Outside the averaged mode it is
            // empty and can be looped over without a test for None.
            return a ? a->subsets : std::vector<Subset>{};
          },
          "averaged mode: the sixteen subsets in the order fitted; [] otherwise")
      .def_property_readonly(
          "importance",
          [](const Result& r) -> py::object {
            const auto& a = r.o().averaged;
            if (!a) return py::none();
            py::dict d;
            // The importances follow the term order that termnames() uses: zero shift,
            // displacement, transparency, flat specimen.
            d["zero_shift"] = a->importance[0], d["displacement"] = a->importance[1],
            d["transparency"] = a->importance[2];
            d["flat_specimen"] = a->importance[3];
            return d;
          },
          "averaged mode: the summed weight of the subsets holding each term; None otherwise")
      .def_property_readonly("top_subset",
                             [](const Result& r) -> py::object {
                               const auto& a = r.o().averaged;
                               return a ? py::object(py::int_(a->top)) : py::object(py::none());
                             })
      .def_property_readonly(
          "determined",
          [](const Result& r) -> py::object {
            const auto& a = r.o().averaged;
            // None keeps "no averaging was done" apart from False, which means that averaging was
            // done and no subset dominated.
            return a ? py::object(py::bool_(a->determined)) : py::object(py::none());
          },
          "averaged mode: the top subset's weight is 0.5 or more; None otherwise")
      .def(
          "quote",
          [](const Result& r, const std::string& name) {
            // cellindex() raises ValueError for an unknown name, so cellquote() receives an index
            // from 0 to 6.
            return cellquote(r.o(), cellindex(name));
          },
          "name"_a,
          "The cell parameter ('a' ... 'gamma', 'volume' or 'V') as the command line prints it: "
          "value(esd).")
      .def(
          "to_json", [](const Result& r) { return text(jsontext(r.o())); },
          "The command line's JSON of this data set: a list of one object, as --json writes it.")
      .def(
          "to_cif", [](const Result& r) { return text(ciftext(r.o())); },
          "The command line's CIF of this data set, as --cif writes it.")
      .def("__str__", [](const Result& r) { return text(consoletext(r.o())); })
      .def("__repr__", [](const Result& r) { return reprof(r.o()); });

  m.def(
      "read",
      [](const py::object& path, const py::object& wavelength, const py::object& system,
         const py::object& cell, const py::object& radius, const py::object& format) {
        // An argument left at None stays unset in this record, which tells the reader that the
        // caller supplied nothing for it.
        readers::ReadingOptions given;
        if (!format.is_none()) {
          const std::string name = format.cast<std::string>();
          given.format = readers::formatnamed(name);
          // formatnamed() gives nothing for a name it does not know. Without this test the empty
          // format would mean "judge from the content", and a misspelt name would go unnoticed.
          if (!given.format)
            throw py::value_error("format: unknown format '" + name + "' (tva, table, cif)");
        }
        if (!wavelength.is_none()) {
          // A string is looked up as a wavelength's name and not parsed as a number; anything else
          // must convert to a double.
          if (py::isinstance<py::str>(wavelength)) {
            const std::string name = wavelength.cast<std::string>();
            given.given.wavelength = readers::namedwavelength(name);
            if (!given.given.wavelength)
              throw py::value_error("wavelength: '" + name + "' is no wavelength's name");
          } else {
            given.given.wavelength = wavelength.cast<double>();
          }
          // The negated comparison also catches NaN, which is not above 0. The radius below is
          // tested the same way.
          if (!(*given.given.wavelength > 0)) throw py::value_error("wavelength: not above 0");
        }
        // The same check as in the DataSet constructor, so names, codes and the error message
        // agree.
        if (!system.is_none()) given.given.system_code = systemcode(system);
        if (!cell.is_none()) {
          const std::vector<double> t = column(cell, "cell", 6);
          given.given.cell = cellrefine::UnitCell{t[0], t[1], t[2], t[3], t[4], t[5]};
        }
        if (!radius.is_none()) {
          given.given.radius = radius.cast<double>();
          if (!(*given.given.radius > 0)) throw py::value_error("radius: not above 0");
        }
        // All arguments are checked before the file is touched: a bad format or radius is reported
        // even when the path does not exist.
        const FileRead r = readfile(pathbytes(path), given);
        // readfile() fills fault for system errors too, so os_error has to be tested first;
        // otherwise a missing file would raise ValueError instead of OSError.
        if (r.os_error) raiseoserror(r.error_number, pathbytes(path));
        if (r.fault) throw py::value_error(astext(*r.fault));
        std::vector<DataSetPtr> out;
        // Each data set is copied into a block of its own, so Python can keep one from a file and
        // let the others go.
        for (const Lines& x : r.sets) out.push_back(std::make_shared<Lines>(x));
        return out;
      },
      "path"_a, "wavelength"_a = py::none(), "system"_a = py::none(), "cell"_a = py::none(),
      "radius"_a = py::none(), "format"_a = py::none(),
      R"(The data sets of a file as the command line reads them: a data set file (one data set), a
table of lines (CSV, TSV or whitespace-separated, with a header of column names) or a CIF (one
data set a data block with indexed lines, named FILE:BLOCK); the format is judged from the
content unless given.

wavelength  angstrom, or a name such as "CuKa1" (--wavelength): for a format that lacks it
system      1 to 7 or its name (--system)
cell        trial cell (a, b, c, alpha, beta, gamma) (--cell); None: formed from the lines
radius      goniometer radius, mm (--radius); None: no displacement in mm is refined
format      "tva", "table" or "cif" (--format); None: judged from the content
A value that contradicts one the file holds is an error, as on the command line.

Raises OSError when the file cannot be opened or read, ValueError with the command line's
message ("FILE:LINE: what", "FILE: --system 4 contradicts the file's 7") for a fault in its
text or in what it lacks.)");

  m.def(
      "refine",
      [](const DataSetPtr& data_set, const py::object& terms, const py::object& known, bool sigma,
         bool reject_outliers, const py::object& exclude, double level) {
        // The options are read from Python objects and must therefore be complete before the lock
        // is released; the refinement then uses plain C++ values.
        const Options o = options(terms, known, sigma, reject_outliers, exclude, level);
        auto r = std::make_shared<Refined>();
        {
          // Other Python threads can run during the refinement. The inner braces end the release
          // before the exception or the Result below is made, since both need the lock again.
          py::gil_scoped_release unlocked;
          refine(*data_set, o, *r);
        }
        // outcome.error tells whether the refinement failed; complaint has the wording to show,
        // which names the file for a data set that came from one.
        if (r->outcome.error) throw py::value_error(astext(r->complaint));
        // The aliasing constructor makes a pointer to the outcome that shares ownership of the
        // whole Refined block, so the outcome is neither copied nor moved.
        return Result(OutcomePtr(r, &r->outcome));
      },
      "data_set"_a, "terms"_a = py::none(), "known"_a = py::none(), "sigma"_a = false,
      "reject_outliers"_a = false, "exclude"_a = py::tuple(), "level"_a = 0.9, refine_doc);

  m.def(
      "refine_many",
      [](const py::sequence& data_sets, const py::object& terms, const py::object& known,
         bool sigma, bool reject_outliers, const py::object& exclude, double level,
         const std::string& errors, int threads) {
        // Both this and the thread count are refused before any refinement starts, so a misspelt
        // mode does not cost a long run.
        if (errors != "raise" && errors != "none")
          throw py::value_error("errors: 'raise' or 'none', not '" + errors + "'");
        if (threads < 1) throw py::value_error("threads: 1 or more");
        const Options o = options(terms, known, sigma, reject_outliers, exclude, level);
        std::vector<DataSetPtr> sets;
        sets.reserve(py::len(data_sets));
        for (const py::handle x : data_sets) {
          // Tested here rather than left to the cast, so that the message can name the item. Every
          // earlier item was stored, so sets.size() is this one's index from 0.
          if (!py::isinstance<Lines>(x)) {
            throw py::type_error(
                "data_sets: item " + std::to_string(sets.size()) + " is no DataSet (" +
                py::str(py::type::of(x).attr("__name__")).cast<std::string>() + ")");
          }
          // Each pointer shares ownership, so the data sets survive even if another Python thread
          // empties the list while the lock is released.
          sets.push_back(x.cast<DataSetPtr>());
        }
        const std::vector<std::shared_ptr<Refined>> all = refineall(sets, o, threads);
        for (std::size_t i = 0; i < all.size(); ++i) {
          // The search follows the list and not the order in which the threads finished, so the
          // same input reports the same data set whatever the thread count. The results of the
          // others are dropped with the exception.
          if (all[i]->outcome.error && errors == "raise") {
            throw py::value_error("data set " + std::to_string(i) + ": " +
                                  astext(all[i]->complaint));
          }
        }
        // The list made at its length and filled in place, without append's regrowth.
        py::list out(all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
          const std::shared_ptr<Refined>& r = all[i];
          // A list made at its length starts with unset slots, so every index must be filled, None
          // included. Each Result shares its own Refined block, and the blocks of failed data sets
          // are freed when all goes out of scope.
          out[i] = r->outcome.error ? py::object(py::none())
                                    : py::cast(Result(OutcomePtr(r, &r->outcome)));
        }
        return out;
      },
      "data_sets"_a, "terms"_a = py::none(), "known"_a = py::none(), "sigma"_a = false,
      "reject_outliers"_a = false, "exclude"_a = py::tuple(), "level"_a = 0.9, "errors"_a = "raise",
      "threads"_a = 1, refine_many_doc);
}
