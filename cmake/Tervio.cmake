# tervio_library(<target> [DEPS <libs>...]): one static library of the .cpp files of the current folder.
# Files named *_linux.cpp are the Linux side of a platform facility; a port to another system adds its own.
function(tervio_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${target} STATIC ${sources} ${headers})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# tervio_tests([DEPS <libs>...]): one test program per source file of the current folder.
# test_*.cpp are unit tests, e2e_*.cpp end-to-end tests, gui_*.cpp window tests (run offscreen).
function(tervio_tests)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  foreach(kind test e2e gui)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${kind}_*.cpp)
    foreach(src ${sources})
      get_filename_component(name ${src} NAME_WE)
      set(target ${prefix}_${name})
      add_executable(${target} ${src})
      set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
      target_link_libraries(${target} PRIVATE ${ARG_DEPS} tervio_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
      add_test(NAME ${target} COMMAND ${target})
      if(kind STREQUAL "test")
        set(label unit)
      else()
        set(label ${kind})
      endif()
      set(env "NO_PROXY=127.0.0.1,localhost" "no_proxy=127.0.0.1,localhost" "QT_QPA_PLATFORM=offscreen"
              "TERVIO_BIN_DIR=${CMAKE_BINARY_DIR}/bin" "TERVIO_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
              # Never let a test register ports in the real user configuration.
              "TERVIO_PORT_REGISTRY=${CMAKE_BINARY_DIR}/tests/${target}.ports.ini")
      if(TERVIO_SANITIZE)
        # intercept_tls_get_addr=0: GCC 12's sanitizer runtime takes a shared library's dynamic thread-local
        # block that happens to begin 16 bytes into a page for the block of a glibc older than 2.25, reads a
        # bogus range from the two words before it, and its leak check at exit dies ("Tracer caught signal
        # 11"). With the option it keeps no record of those blocks and scans none of them.
        list(APPEND env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:intercept_tls_get_addr=0")
      endif()
      set_tests_properties(${target} PROPERTIES LABELS ${label} TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${env}")
    endforeach()
  endforeach()
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/VersionInfo.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Signing.cmake)
