// Where a finished record goes: the console output or a connected file.
#include "textio/units.h"

#include <cassert>

#include "textio/console.h"
#include "textio/files.h"

namespace textio {

void putrecord(int unit, std::string_view record) {
  if (unit == console_out) {
    consolerecord(record);
    return;
  }
  assert(connected(unit));
  filerecord(unit, record);
}

std::string_view unitname(int unit) {
  if (unit == console_out || unit == console_in) return "CON";
  return filename(unit);
}

}  // namespace textio
