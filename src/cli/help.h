// The one description of the command line: its options, what each takes and does, and the text
// around them. --help, the manual page and the bash completion are all written from it, so that
// none of them can drift from another or from the options the parser takes.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace cli {

// What the bash completion offers for an option's value.
enum class ValueKind { none, terms, known, format, wavelength, system, file, folder, number };

struct OptionInfo {
  const char* name;   // "--terms"
  char short_name;    // 't', or 0
  const char* value;  // "WHICH"; nullptr for an option that takes none
  ValueKind kind;
  const char* help;  // lines of --help, each ending in '\n'
};

// Every option the parser takes, in the order --help lists them.
std::span<const OptionInfo> options();

// The option of a name ("--terms") or a short name ('t'); nullptr when there is none.
const OptionInfo* optionnamed(std::string_view name);
const OptionInfo* optionshort(char c);

// The known option nearest to a mistyped one ("--term": "--terms"), or empty when none is near.
std::string nearestoption(std::string_view typed);

std::string helptext();
std::string mantext();         // roff, for man(1)
std::string bashcompletion();  // a script for bash-completion: `complete -F _torvanew torvanew`

}  // namespace cli
