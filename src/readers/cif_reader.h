// The reader of indexed line lists in CIF (read by gemmi): every data block with a loop of
// indexed lines is one data set, FILE:BLOCK.
#pragma once

#include <optional>
#include <string_view>

#include "readers/line_list.h"

namespace readers {

// In each block: the loop of _refln_index_h/k/l (or _pd_refln_index_h/k/l); the position of a
// line from, in this order, _pd_peak_2theta_centroid (or _pd_peak_d_spacing) of the peak its
// _pd_refln_peak_id names, _[local]_refln_two_theta_obs, or _refln_d_spacing; its sigma from
// the value's parentheses or the item of the same name ending _su. Wavelength
// _diffrn_radiation_wavelength or _cell_measurement_wavelength; title _pd_spec_description,
// _publ_section_title or _pd_block_id; cell _cell_length_a..c and
// _cell_angle_alpha..gamma; system _space_group_crystal_system or _symmetry_cell_setting;
// radius _pd_instr_dist_spec/detc (mm). Each name also in its DDLm form (_cell.length_a). A file
// gemmi cannot parse is one error with its line.
ReadResult readcif(std::string_view bytes, std::string_view name);

struct CifNumber {
  double value = 0;
  std::optional<double> su;  // from "27.3473(3)": 0.0003
};

// A CIF number, value or value(su); none for '?', '.', a word or a quoted value.
std::optional<CifNumber> cifnumber(std::string_view text);

}  // namespace readers
