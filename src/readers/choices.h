// The texts of --terms and --known read into the choices each data set is refined with: the
// command line's parser and the bindings read them here, so that every front end takes the same
// texts with the same words for a mistake.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Both texts as the command line takes them (empty: not given), or the fault as it words it
// ("--terms: unknown term 'x' (...)").
std::optional<std::string> parsechoices(const std::string& terms, const std::string& known,
                                        results::StepOptions& out);

}  // namespace readers
