// The data set file: its header and its list of indexed lines, read from unit 1 (the corrected
// copy that a report carries is the report's, writers/report.h). The reads themselves belong to
// textio.
#pragma once

#include <type_traits>

#include "cellrefine/data_set.h"

namespace run {

// One past the dialog's limit: reading stops when this reflection is complete and marks the data
// set too_many, so that the check refuses it; it is counted but never stored.
inline constexpr int too_many_reflections = cellrefine::max_reflections + 1;

// Title, wavelength and radius, crystal system code, trial cell; with unit 1 at the start of the
// file. A short or unreadable header ends the run with the numbered report.
void readhead(cellrefine::DataSet& data);

// Called with each stored reflection right after its line is read.
struct ReflectionHook {
  void (*fn)(void* context, cellrefine::Reflection& reflection) = nullptr;
  void* context = nullptr;
};

// Reads reflections until the end of the file (a partial last reflection is dropped) or until
// the 301st is complete. Stores the reflections (at most max_reflections) and sets data.too_many,
// and returns the count read, too_many_reflections when the file holds more than the limit.
int readrefl(cellrefine::DataSet& data, ReflectionHook on_reflection);

template <class F>
requires std::is_invocable_v<F&, cellrefine::Reflection&>
int readrefl(cellrefine::DataSet& data, F&& on_reflection) {
  using Fn = std::remove_reference_t<F>;
  ReflectionHook hook{
      [](void* context, cellrefine::Reflection& r) { (*static_cast<Fn*>(context))(r); },
      const_cast<void*>(static_cast<const void*>(&on_reflection))};
  return readrefl(data, hook);
}

}  // namespace run
