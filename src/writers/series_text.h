// Text of the series outputs in UTF-8: a data set's title or file name may hold Latin-1 bytes,
// which every reader of CSV and SVG would take for broken UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace writers {

// UTF-8 sequences kept, every other byte read as Latin-1 (0xE9 -> U+00E9).
std::string seriesutf8(std::string_view text);

}  // namespace writers
