# cmake --install puts the program, the core libraries (lsq, cellrefine) and the results layer
# (results), their headers under include/torvanew and a package file, so that another project
# can write
#   find_package(torvanew REQUIRED)
#   target_link_libraries(app PRIVATE torvanew::cellrefine torvanew::results)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TORVANEW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/torvanew)

# Installed as libtorvanew_lsq.a, libtorvanew_cellrefine.a and libtorvanew_results.a: plain lsq
# would clash in a shared lib/.
set_target_properties(lsq PROPERTIES OUTPUT_NAME torvanew_lsq EXPORT_NAME lsq)
set_target_properties(cellrefine PROPERTIES OUTPUT_NAME torvanew_cellrefine EXPORT_NAME cellrefine)
set_target_properties(results PROPERTIES OUTPUT_NAME torvanew_results EXPORT_NAME results)

install(TARGETS torvanew RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS lsq cellrefine results EXPORT torvanewTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(dir lsq cellrefine results)
  install(DIRECTORY src/${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/torvanew/${dir}
    FILES_MATCHING PATTERN "*.h")
endforeach()

install(EXPORT torvanewTargets NAMESPACE torvanew:: DESTINATION ${TORVANEW_CMAKE_DIR})
configure_package_config_file(cmake/torvanewConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/torvanewConfig.cmake INSTALL_DESTINATION ${TORVANEW_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/torvanewConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/torvanewConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/torvanewConfigVersion.cmake DESTINATION ${TORVANEW_CMAKE_DIR})

# The manual page and the bash completion, written by the program from the table its options
# come from (--help-man, --help-bash), so that neither can drift from --help.
foreach(page IN ITEMS "torvanew.1;--help-man" "torvanew.bash;--help-bash")
  list(GET page 0 file)
  list(GET page 1 option)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:torvanew> -DOPTION=${option}
            -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/${file} -P ${PROJECT_SOURCE_DIR}/cmake/program_output.cmake
    DEPENDS torvanew ${PROJECT_SOURCE_DIR}/cmake/program_output.cmake
    COMMENT "Writing ${file} from torvanew ${option}")
endforeach()
add_custom_target(torvanew_manual ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/torvanew.1 ${CMAKE_CURRENT_BINARY_DIR}/torvanew.bash)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/torvanew.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/torvanew.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME torvanew)
