# The series outputs (--series, --table, --series-plot): the series file's reader and the two
# writers of a whole series. They read and write only what their callers hand them; the text
# helpers (UTF-8, SVG text and ticks) are the writers'.
add_library(series STATIC
  ${PROJECT_SOURCE_DIR}/src/readers/series_file.cpp
  ${PROJECT_SOURCE_DIR}/src/writers/series_table.cpp
  ${PROJECT_SOURCE_DIR}/src/writers/series_plot.cpp
)
target_include_directories(series PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(series PUBLIC writers)
target_compile_options(series PRIVATE ${TORVANEW_WARNINGS})
