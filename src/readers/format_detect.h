// Which reader a file's bytes are for, from their content.
#pragma once

#include <optional>
#include <string_view>

namespace readers {

enum class Format { tva, table, cif };

// cif: the first word past comments and blank lines starts with data_ (or global_);
// tva: the second to fourth lines that are not comments hold numbers only (the wavelength and
// radius, the system code alone, the trial cell); table: the first line that is not a comment names
// columns, one of them h. None when it is none of these.
std::optional<Format> detectformat(std::string_view bytes);

// "tva", "table", "cif" (the values of --format), or none.
std::optional<Format> formatnamed(std::string_view name);
const char* formatname(Format f);

}  // namespace readers
