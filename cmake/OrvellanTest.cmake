# orvellan_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2])
# One GoogleTest executable, registered with CTest test by test.
include_guard(GLOBAL)
find_package(GTest REQUIRED)
include(GoogleTest)

set(ORVELLAN_TEST_COMPILE_OPTIONS "" CACHE STRING
    "Compile options for the code in tests/ alone (a list), after the build type's")

function(orvellan_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${ORVELLAN_TOP_INCLUDE} ${ORVELLAN_KIT_INCLUDE})
  # GoogleTest's header is a good part of what compiling a test costs; it is read once per
  # executable.
  target_precompile_headers(${T_NAME} PRIVATE <gtest/gtest.h>)
  # Tests are found in the sources at configure time, so that labels (a list) and time-outs
  # apply to each of them.
  gtest_add_tests(TARGET ${T_NAME} SOURCES ${T_SOURCES} TEST_LIST found)
  if(found)
    set_tests_properties(${found} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 120
                                             ENVIRONMENT "${ORVELLAN_SANITIZER_ENV}")
  endif()
endfunction()
