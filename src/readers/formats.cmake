# The readers of line lists (tables, CIF), the format detection and the named wavelengths: a
# library of their own beside the data set file's reader. gemmi's CIF parser is header-only;
# Debian's gemmi-dev ships its headers, and tao-pegtl-dev the PEGTL that its parser includes.
find_path(TORVANEW_GEMMI_INCLUDE gemmi/cif.hpp)
find_path(TORVANEW_PEGTL_INCLUDE tao/pegtl.hpp)
if(NOT TORVANEW_GEMMI_INCLUDE OR NOT TORVANEW_PEGTL_INCLUDE)
  message(FATAL_ERROR "gemmi's headers not found (on Debian: apt-get install gemmi-dev tao-pegtl-dev)")
endif()

add_library(readers_formats STATIC
  ${CMAKE_CURRENT_LIST_DIR}/text_lines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wavelengths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cif_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_detect.cpp
)
target_include_directories(readers_formats PUBLIC ${PROJECT_SOURCE_DIR}/src)
# gemmi stays inside cif_reader.cpp: a system include, so its own warnings are not ours.
target_include_directories(readers_formats SYSTEM PRIVATE ${TORVANEW_GEMMI_INCLUDE} ${TORVANEW_PEGTL_INCLUDE})
target_link_libraries(readers_formats PUBLIC cellrefine textio)
target_compile_options(readers_formats PRIVATE ${TORVANEW_WARNINGS})
