# hym_add_tests(DIR <dir> LIBS <targets...>)
# Every <dir>/*_test.cpp becomes one test executable (GoogleTest) registered with CTest.
# The source and build folders are passed in the environment as HYM_SOURCE_DIR and HYM_BINARY_DIR.

# Test code gains nothing from optimisation, and compiles much faster without it; line tables
# are all the debug information a failing test's backtrace needs. Each source is compiled alone:
# GoogleTest's macros record __FILE__, which inside a unit is the source's absolute path, so a
# unit would miss the compiler cache in a fresh clone (and a test program has one source).
function(hym_test_compile_settings target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  target_compile_options(${target} PRIVATE -O0 $<$<CXX_COMPILER_ID:Clang>:-gline-tables-only> $<$<CXX_COMPILER_ID:GNU>:-g1>)
  target_compile_definitions(${target} PRIVATE HYM_PROJECT_VERSION="${PROJECT_VERSION}")
endfunction()

function(hym_add_tests)
  cmake_parse_arguments(T "" "DIR;TIMEOUT" "LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(libs ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  file(GLOB tests CONFIGURE_DEPENDS "${T_DIR}/*_test.cpp")
  # The folder's helpers are compiled once, for all of its test programs.
  file(GLOB helpers CONFIGURE_DEPENDS "${T_DIR}/support/*.cpp")
  if(helpers)
    file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${T_DIR}")
    string(MAKE_C_IDENTIFIER "${folder}_support" support)
    add_library(${support} OBJECT ${helpers})
    target_link_libraries(${support} PRIVATE ${libs})
    target_include_directories(${support} PRIVATE "${T_DIR}")
    hym_test_compile_settings(${support})
    list(APPEND libs ${support})
  endif()
  foreach(src IN LISTS tests)
    get_filename_component(name "${src}" NAME_WE)
    add_executable(${name} "${src}")
    target_link_libraries(${name} PRIVATE ${libs})
    target_include_directories(${name} PRIVATE "${T_DIR}")
    hym_test_compile_settings(${name})
    add_test(NAME ${name} COMMAND ${name})
    # Folders reach the tests through the environment, not the compile line: no absolute path
    # there, so a fresh clone finds every test object in the compiler cache.
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "HYM_SOURCE_DIR=${CMAKE_SOURCE_DIR};HYM_BINARY_DIR=${CMAKE_BINARY_DIR}")
  endforeach()
endfunction()
