# Where installed files go relative to each other, needed before the targets
# are defined: the plug-in's folder, and the run paths ($ORIGIN-relative only,
# the same in the build tree, where everything sits in bin/).
if(WIN32)
  set(ORV_PLUGIN_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(ORV_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/orvelogg)
endif()
file(RELATIVE_PATH ORV_BIN_TO_LIB /p/${CMAKE_INSTALL_BINDIR} /p/${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH ORV_PLUGIN_TO_LIB /p/${ORV_PLUGIN_DIR} /p/${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH ORV_BIN_TO_PLUGIN /p/${CMAKE_INSTALL_BINDIR} /p/${ORV_PLUGIN_DIR}/orvelogg.ysc)
