// The texts of the command line's options read into the choices each data set is refined with
// and the values a format may lack: the command line's parser, the bindings and the page read
// them here, so that every front end takes the same texts with the same words for a mistake.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/format_detect.h"
#include "readers/line_list.h"
#include "results/input_step.h"

namespace readers {

// The parts of text between the separators: "1,,2" -> "1", "", "2".
std::vector<std::string_view> split(std::string_view text, char at);

// A number as the data set file writes it (1.5, 1.5E-2, 1.5D-2).
bool number(std::string_view text, double& value);

// "average", "auto", "none" or a list of zero, displacement, transparency, flat; the fault, without
// the option's name, when the text is none of them.
std::optional<std::string> parseterms(std::string_view value, results::StepOptions& o);

// "zero=DEG,displacement=MM,mu=1/MM,thickness=MM,slit=DEG", any of them; the fault when not.
std::optional<std::string> parseknown(std::string_view value, results::StepOptions& o);

// Known corrections with terms other than none: the fault (for --known), when they meet.
std::optional<std::string> knownconflict(const results::StepOptions& o);

// Angles already corrected carry no error term to refine: with known corrections, the cell alone.
void applyknown(results::StepOptions& o);

// The value of one option; the fault, without the option's name, when it is not one. Each sets
// its target only when the text is good.
std::optional<std::string> parseformat(std::string_view value, std::optional<Format>& into);
// Angstrom, or a name of namedwavelength's.
std::optional<std::string> parsewavelength(std::string_view value, std::optional<double>& into);
std::optional<std::string> parseradius(std::string_view value, std::optional<double>& into);
// A name (any case) or the code 1 to 7.
std::optional<std::string> parsesystem(std::string_view value, std::optional<std::int32_t>& into);
// a,b,c,alpha,beta,gamma in angstrom and degrees.
std::optional<std::string> parsecell(std::string_view value,
                                     std::optional<cellrefine::UnitCell>& into);
// H,K,L: three integers, added to the lines left out.
std::optional<std::string> parseindices(std::string_view value,
                                        std::vector<std::array<int, 3>>& into);
std::optional<std::string> parsesigmafloor(std::string_view value, double& into);
std::optional<std::string> parselevel(std::string_view value, double& into);

// An option at fault once every option is read: its name as typed and what is wrong.
struct OptionFault {
  std::string option;
  std::string message;
};

// Choices that do not go together (known corrections with terms, --reject-outliers outside the
// averaged mode, --sigma-floor without --sigma, --level outside the automatic mode): the first,
// in that order. o as read, before applyknown.
std::optional<OptionFault> choicesconflict(const results::StepOptions& o, bool floor_given,
                                           bool level_given);

// Both texts as the command line takes them (empty: not given), or the fault as it words it
// ("--terms: unknown term 'x' (...)").
std::optional<std::string> parsechoices(const std::string& terms, const std::string& known,
                                        results::StepOptions& out);

// Every choice of a run as typed for its option (empty, false: not given).
struct ChoiceTexts {
  std::string terms;
  std::string known;
  bool sigma = false;
  std::string sigma_floor;
  bool reject_outliers = false;
  std::string level;
  std::vector<std::string> excluded;  // H,K,L each, as --exclude is given once for each
};

// The choices as the command line reads them, or its first fault ("--level: ...").
std::optional<std::string> parsechoices(const ChoiceTexts& texts, results::StepOptions& out);

// The values a format may lack as typed for --wavelength, --system, --cell and --radius, and the
// format (--format); empty: not given.
struct GivenTexts {
  std::string format;
  std::string wavelength;
  std::string system;
  std::string cell;
  std::string radius;
};

// Read as the command line reads them, or its first fault ("--cell: ...").
std::optional<std::string> parsegiven(const GivenTexts& texts, std::optional<Format>& format,
                                      CompletionOptions& out);

}  // namespace readers
