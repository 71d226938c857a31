// Reading a data set file from unit 1 and writing its corrected copy to the report (unit 7).
// Values a read leaves unfilled (a null value, a slash) stay as a fresh record has them: zero.
#include "run/data_set_file.h"

#include <span>

#include "cellrefine/metric.h"
#include "textio/fixed_output.h"
#include "textio/free_input.h"
#include "textio/units.h"

namespace run {

using cellrefine::DataSet;
using cellrefine::Reflection;
using textio::dataset_unit;
using textio::ReadOutcome;
using textio::report_unit;

void readhead(DataSet& data) {
  // The title holder is exactly 80 wide: the read cuts a longer line and pads a shorter one.
  data.title.assign(cellrefine::title_length, ' ');
  textio::readtext(dataset_unit, data.title);
  textio::readfree(dataset_unit, {data.wavelength, data.goniometer_radius});
  textio::readfree(dataset_unit, {data.system_code});
  cellrefine::UnitCell& t = data.trial_cell;
  textio::readfree(dataset_unit, {t.a, t.b, t.c, t.alpha, t.beta, t.gamma});
}

int readrefl(DataSet& data, ReflectionHook on_reflection) {
  int count = 0;
  data.reflections.clear();
  data.too_many = false;
  for (;;) {
    // Every reflection starts from zeros, never from the previous line's values.
    Reflection r;
    const ReadOutcome got =
        textio::readfree(dataset_unit, {r.h, r.k, r.l, r.two_theta_obs, r.auxiliary},
                         textio::Branches{.end = true, .error = false});
    if (got != ReadOutcome::done) return count;  // the end of the file ends the list
    ++count;
    if (count == too_many_reflections) {
      data.too_many = true;
      return count;  // the rest of the file stays unread
    }
    Reflection& stored = data.reflections.emplace_back(r);
    if (on_reflection.fn != nullptr) on_reflection.fn(on_reflection.context, stored);
  }
}

void writecopy(const DataSet& data) {
  const double pi = cellrefine::pi();
  textio::writefree(report_unit, {" ---CORRECTED INPUT FILE FOR LATER USE---- "});
  textio::writefree(report_unit, std::span<const textio::Value>{});
  textio::writefixed(report_unit, "(A)", {data.title});
  textio::writefixed(report_unit, "(F10.7,F8.3)", {data.wavelength, data.goniometer_radius});
  textio::writefree(report_unit, {data.system_code});
  const cellrefine::UnitCell& t = data.trial_cell;
  textio::writefixed(report_unit, "(3F10.6,3F10.4)", {t.a, t.b, t.c, t.alpha, t.beta, t.gamma});
  for (int i = 0; i < data.count(); ++i) {
    const Reflection& r = data.reflections[static_cast<std::size_t>(i)];
    // The copy carries the corrected angle, so a later run of it applies no correction again.
    const double two_theta = r.theta * 360.0 / pi;
    textio::writefixed(report_unit, "(3I4,2F10.4)", {r.h, r.k, r.l, two_theta, r.auxiliary});
  }
  textio::writefree(report_unit, {" ---END OF THE NEW INPUT FILE ---"});
  textio::writefree(report_unit, std::span<const textio::Value>{});
}

}  // namespace run
