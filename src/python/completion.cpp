// A data set built in Python goes through the completion of a line list, as the command line
// completes the lists it reads; in a file of its own, away from the data set file's reader and
// its records.
#include <variant>

#include "python/bridge.h"
#include "readers/line_list.h"

namespace python {

Built build(const LineArrays& a) {
  readers::LineList list;
  list.title = a.title;
  list.wavelength = a.wavelength;
  list.system_code = a.system_code;
  list.cell = a.cell;
  list.radius = a.radius;
  for (std::size_t i = 0; i < a.two_theta.size(); ++i) {
    readers::IndexedLine line{a.h[i],         a.k[i],       a.l[i],
                              a.two_theta[i], std::nullopt, static_cast<int>(i) + 1};
    if (a.sigma) line.sigma = (*a.sigma)[i];
    list.lines.push_back(line);
  }
  Built out;
  std::variant<readers::Completed, readers::CompletionError> done = readers::complete(list, {});
  if (const auto* e = std::get_if<readers::CompletionError>(&done)) {
    out.error = e->what;
    out.line = e->line - 1;
    return out;
  }
  readers::Completed& c = std::get<readers::Completed>(done);
  Lines in;
  in.title = c.data.title;
  in.data = std::move(c.data);
  in.line_list = true;
  in.radius_known = c.radius_known;
  in.notes = std::move(c.notes);
  in.warnings = c.warnings;
  // A line at fault is named by its place from 0, as the constructor names it.
  for (std::size_t i = 0; i < a.two_theta.size(); ++i)
    in.source_lines.push_back(static_cast<int>(i));
  out.lines = std::move(in);
  out.warnings = std::move(c.warnings);
  return out;
}

}  // namespace python
