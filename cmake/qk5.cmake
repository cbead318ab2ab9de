# Helpers shared by the subfolders.

# Sources of one layer, collected from the subsystem folders. Qt files carry
# _dlg, _widget, _menu or _qt in their file names and belong to qk5app; every other
# file of a subsystem folder belongs to qk5core.
function(qk5_collect_sources out_var)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND result ${files})
  endforeach()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

set(QK5_QT_FILE_REGEX "_(dlg|widget|menu|qt)\\.(cpp|h)$")

# One GoogleTest executable per test folder, discovered by ctest.
function(qk5_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Shared test helpers: #include "support/...".
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE QK5_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             QK5_BIN_DIR="${QK5_BIN_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
