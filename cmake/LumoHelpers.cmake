# Helpers shared by the folders of the project.

# lumo_test(NAME SOURCES src... LIBS lib...)
# One test program; every test case runs in a process of its own (fresh singletons and a
# fresh hosted machine per case, see tests/support/TestMain.cpp).
function(lumo_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} lumo_testsupport GTest::gtest)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# lumo_unit_tests_in(DIR NAME LIBS...)
# The unit tests that sit beside their code as Foo_test.cpp next to Foo.cpp.
function(lumo_unit_tests_in dir name)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  lumo_test(${name} SOURCES ${tests} LIBS ${ARGN})
endfunction()

# lumo_sources_in(OUT DIR): the product sources of a folder tree, without tests.
function(lumo_sources_in out dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER all EXCLUDE REGEX "_test\\.cpp$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()
