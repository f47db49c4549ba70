# `cmake --install` lays out a program folder: the programs with their signatures, the shipped settings and
# any catalogue, all in one folder as the programs expect, plus a desktop entry (and its icon) that starts the
# launcher, through which every normal start of the client goes. The client writes its settings, logs and updates into its
# program folder, so the folder must be the user's: install with a prefix of the user's own (~/.local).
include(GNUInstallDirs)
set(TERVIO_PROGRAM_FOLDER "${CMAKE_INSTALL_LIBDIR}/tervio" CACHE STRING
    "Program folder, relative to the installation prefix")

# The programs are copied byte for byte (no RPATH edit, no strip), so that their signatures beside them,
# over those bytes, stay valid: an unsigned client takes no downloaded program file.
foreach(program Tervio-Client Tervio-Launcher)
  if(TARGET ${program})
    install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION ${TERVIO_PROGRAM_FOLDER})
    install(FILES $<TARGET_FILE:${program}>.p7s DESTINATION ${TERVIO_PROGRAM_FOLDER})
  endif()
endforeach()
# The shipped settings with their signature, which holds later updates of them to this release's version.
install(FILES ${CMAKE_BINARY_DIR}/bin/Tervio-Client.dat ${CMAKE_BINARY_DIR}/bin/Tervio-Client.dat.p7s
        DESTINATION ${TERVIO_PROGRAM_FOLDER})
# The folder of the backup copies that updates make, and from which the launcher restores a missing file; its
# name is the shipped settings' "Backup Directory".
install(DIRECTORY DESTINATION ${TERVIO_PROGRAM_FOLDER}/Backup)
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/ DESTINATION ${TERVIO_PROGRAM_FOLDER} FILES_MATCHING PATTERN "*.mo")
install(FILES ${PROJECT_SOURCE_DIR}/client/install/tervio-client.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Written at install time, so that the entry names the folder of the prefix actually installed to.
configure_file(${CMAKE_CURRENT_LIST_DIR}/DesktopEntry.cmake.in ${CMAKE_BINARY_DIR}/DesktopEntry.cmake @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/DesktopEntry.cmake)
