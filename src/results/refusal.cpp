/*
 * Puts the reason for a refusal into words, filling in the crystal system code or the offending
 * line's indices from the data set and the counts from the refusal itself.
 */
#include "results/refusal.h"

#include "results/quoting.h"

namespace results {

std::string refusaltext(const cellrefine::DataSet& data, const cellrefine::Refusal& why) {
  using cellrefine::RefusalKind;
  switch (why.kind) {
    case RefusalKind::none:
      return "";
    case RefusalKind::system_code:
      return "crystal system code " + integer(data.system_code) + " is not 1 to 7";
    case RefusalKind::too_many:
      return "more than 300 reflections";
    case RefusalKind::too_few:
      return integer(why.count) + " reflections for " + integer(why.params) + " parameters";
    case RefusalKind::no_trial_cell:
      return "the trial cell describes no cell";
    case RefusalKind::zero_indices:
      return "reflection " + integer(why.reflection) + " has indices 0 0 0";
    case RefusalKind::two_theta_range: {
      // why.reflection counts from 1, as the message prints it, so reflection 1 is element 0; a 0
      // here would wrap to a huge index.
      const cellrefine::Reflection& r =
          data.reflections[static_cast<std::size_t>(why.reflection - 1)];
      return "reflection " + integer(why.reflection) + " (" + integer(r.h) + " " + integer(r.k) +
             " " + integer(r.l) + ") has two-theta outside 0 to 180";
    }
  }
  // Reached by a kind that no case handles; its text is empty, as for none.
  return "";
}

}  // namespace results
