// The line splitter of every input.
#include "textio/lines.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "textio/units.h"

namespace textio {

LineResult splitline(int fd, LineBuffer& in, std::string& line) {
  line.clear();
  bool got = false;
  for (;;) {
    if (in.pos == in.len) {
      // Once set, ended holds across calls until drop() clears it, so the descriptor is not read
      // again after its end or a failure.
      if (in.ended) break;
      const ssize_t n = ::read(fd, in.data, in.capacity);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        in.ended = true;
        break;
      }
      in.pos = 0;
      in.len = static_cast<std::size_t>(n);
    }
    // Set even when the only byte is an LF, so an empty line comes back as a line and not as the
    // end.
    got = true;
    const char* start = in.data + in.pos;
    const std::size_t avail = in.len - in.pos;
    const void* lf = std::memchr(start, '\n', avail);
    if (lf == nullptr) {
      line.append(start, avail);
      in.pos = in.len;
      // Tested after each buffer, so input without an LF cannot grow the line without bound.
      if (line.size() > max_line_length) return LineResult::too_long;
      continue;
    }
    const auto k = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
    line.append(start, k);
    in.pos += k + 1;
    break;
  }
  if (!got) return LineResult::end;
  if (line.size() > max_line_length) return LineResult::too_long;
  // Cut only after the length test, which thus counts the CR and what follows it: "ab\rcd" counts
  // 5, then becomes "ab".
  const std::size_t cr = line.find('\r');
  if (cr != std::string::npos) line.resize(cr);
  return LineResult::line;
}

}  // namespace textio
