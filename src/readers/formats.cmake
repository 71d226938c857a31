# The readers of line lists (tables, CIF), the format detection and the named wavelengths: a
# library of their own beside the data set file's reader. gemmi's CIF parser is header-only;
# Debian's gemmi-dev ships its headers, and tao-pegtl-dev the PEGTL that its parser includes.
find_path(TORVANEW_GEMMI_INCLUDE gemmi/cif.hpp)
find_path(TORVANEW_PEGTL_INCLUDE tao/pegtl.hpp)
if(NOT TORVANEW_GEMMI_INCLUDE OR NOT TORVANEW_PEGTL_INCLUDE)
  message(FATAL_ERROR "gemmi's headers not found (on Debian: apt-get install gemmi-dev tao-pegtl-dev)")
endif()

# gemmi's parser in a file of its own, compiled as C++17: clang rejects gemmi 0.5's recursive
# records (a vector of an incomplete Item) in C++20.
add_library(readers_cif_parse OBJECT ${CMAKE_CURRENT_LIST_DIR}/cif_document.cpp)
set_target_properties(readers_cif_parse PROPERTIES CXX_STANDARD 17 POSITION_INDEPENDENT_CODE ON)
target_include_directories(readers_cif_parse PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_include_directories(readers_cif_parse SYSTEM PRIVATE ${TORVANEW_GEMMI_INCLUDE} ${TORVANEW_PEGTL_INCLUDE})
target_compile_options(readers_cif_parse PRIVATE ${TORVANEW_WARNINGS})

add_library(readers_formats STATIC
  $<TARGET_OBJECTS:readers_cif_parse>
  ${CMAKE_CURRENT_LIST_DIR}/text_lines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wavelengths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cif_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_detect.cpp
)
target_include_directories(readers_formats PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(readers_formats PUBLIC cellrefine textio)
target_compile_options(readers_formats PRIVATE ${TORVANEW_WARNINGS})
