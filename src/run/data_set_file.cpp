// Reading a data set file from unit 1.
// Values a read leaves unfilled (a null value, a slash) stay as a fresh record has them: zero.
#include "run/data_set_file.h"

#include <span>

#include "textio/free_input.h"
#include "textio/units.h"

namespace run {

using cellrefine::DataSet;
using cellrefine::Reflection;
using textio::dataset_unit;
using textio::ReadOutcome;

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

}  // namespace run
