# The WebAssembly build (emcmake cmake -S . -B build-web): the core, the results layer, the readers
# and writers, the command line's reading of its options, the page's module on top of them
# (src/web), the page itself as one folder of static files, and the core's own unit tests run
# under node. The dialog and the program are not built.

# Debian's emscripten finds its JavaScript optimiser (acorn, at link time) only through NODE_PATH.
set(TORVANEW_NODE_ENV ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER ${TORVANEW_NODE_ENV})

# The host's header-only libraries (gemmi and the PEGTL for the CIF reader; fast_float and
# dragonbox for the number texts) through a folder of links of their own: /usr/include itself
# would put glibc's headers before emscripten's.
set(TORVANEW_HOST_INCLUDE ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${TORVANEW_HOST_INCLUDE})
foreach(pair "gemmi|/usr/include/gemmi" "tao|/usr/include/tao" "fast_float|/usr/include/fast_float"
             "dragonbox|/usr/include/dragonbox-1.1.3/dragonbox")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 target)
  if(NOT EXISTS ${target})
    message(FATAL_ERROR "${target} not found (on Debian: apt-get install gemmi-dev tao-pegtl-dev "
                        "libfast-float-dev libdragonbox-dev)")
  endif()
  file(CREATE_LINK ${target} ${TORVANEW_HOST_INCLUDE}/${name} SYMBOLIC)
endforeach()
set(TORVANEW_GEMMI_INCLUDE ${TORVANEW_HOST_INCLUDE} CACHE PATH "" FORCE)
set(TORVANEW_PEGTL_INCLUDE ${TORVANEW_HOST_INCLUDE} CACHE PATH "" FORCE)

# gemmi reports a broken CIF by throwing; emscripten catches nothing unless asked to.
add_compile_options(-fexceptions "SHELL:-include ${PROJECT_SOURCE_DIR}/cmake/web_compat.h")
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1)
set(TORVANEW_CLONES OFF CACHE BOOL "" FORCE)

add_subdirectory(src/textio)
add_subdirectory(src/lsq)
add_subdirectory(src/cellrefine)
add_subdirectory(src/results)
add_subdirectory(src/readers)
add_subdirectory(src/writers)
add_subdirectory(src/cli)
include(src/readers/formats.cmake)
include(src/writers/series.cmake)
add_subdirectory(src/web)

if(TORVANEW_TESTS)
  enable_testing()
  add_subdirectory(tests/wasm)
endif()
