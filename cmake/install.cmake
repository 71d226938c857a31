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
