// The wording of a refusal: why the checks refused a data set, in the dialog's words, which the
// command line quotes too.
#pragma once

#include <string>

#include "cellrefine/data_set.h"
#include "cellrefine/refine.h"

namespace results {

// The text after " Data set refused: ".
std::string refusaltext(const cellrefine::DataSet& data, const cellrefine::Refusal& why);

}  // namespace results
