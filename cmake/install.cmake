# What `cmake --install` puts under the prefix, and the package files that let
# other builds find it: orveloggConfig.cmake (targets orvelogg::host_abi and
# orvelogg::loader, the plug-in as orvelogg::plugin and its path in
# orvelogg_PLUGIN) and orvelogg.pc. Native: program in bin/, host library in
# lib/, plug-in in lib/orvelogg/. win32: program, plug-in and orvel32.dll side
# by side in bin/, as LoadLibrary finds them.
include(CMakePackageConfigHelpers)
# ORV_PLUGIN_DIR comes from cmake/install_layout.cmake.

set(ORV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/orvelogg)

install(TARGETS orvelogg LIBRARY DESTINATION ${ORV_PLUGIN_DIR} RUNTIME DESTINATION ${ORV_PLUGIN_DIR})
install(TARGETS orvel32 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS orvelogg_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS orv_host_abi orv_loader EXPORT orveloggTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The boundary headers (types, property table, error texts, allocation tags) and the loader's.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/orvelogg DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_SOURCE_DIR}/host/loader/loader.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvelogg)
install(EXPORT orveloggTargets NAMESPACE orvelogg:: DESTINATION ${ORV_CMAKE_DIR})

set(ORV_PLUGIN_FILE ${ORV_PLUGIN_DIR}/orvelogg.ysc)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/orveloggConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/package/orveloggConfig.cmake
                              INSTALL_DESTINATION ${ORV_CMAKE_DIR} PATH_VARS ORV_PLUGIN_FILE)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/orveloggConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/orveloggConfig.cmake ${CMAKE_BINARY_DIR}/package/orveloggConfigVersion.cmake
        DESTINATION ${ORV_CMAKE_DIR})

# pkg-config: relative to its own folder, so a moved prefix still works.
file(RELATIVE_PATH ORV_PC_UP /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
string(REGEX REPLACE "/+$" "" ORV_PC_UP "${ORV_PC_UP}")
set(ORV_PC_LIBS "-lorvelogg_loader")
if(NOT WIN32)
  string(APPEND ORV_PC_LIBS " -ldl")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/orvelogg.pc.in ${CMAKE_BINARY_DIR}/package/orvelogg.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/orvelogg.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The guide, the README and the example hosts, for whoever has only the installed tree.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/host-interface.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvelogg)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvelogg/examples
        FILES_MATCHING PATTERN "*.c" PATTERN "*.h" PATTERN "*.txt")
