# Helpers shared by the folders of the project.

# lumo_test(NAME SOURCES src... LIBS lib... [SERIAL])
# One test program; every test case runs in a process of its own (fresh singletons and a
# fresh hosted machine per case, see tests/support/TestMain.cpp). SERIAL: its cases run
# alone, with no other test beside them (for tests that flood the shared private network).
function(lumo_test name)
  cmake_parse_arguments(T "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} lumo_testsupport GTest::gtest)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(properties TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(T_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# lumo_unit_tests_in(DIR NAME LIBS...)
# The unit tests that sit beside their code as Foo_test.cpp next to Foo.cpp. Those named
# Foo_serial_test.cpp (tests that flood the shared private network) make a program of
# their own, NAME_serial, whose cases run alone.
function(lumo_unit_tests_in dir name)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  set(serial ${tests})
  list(FILTER tests EXCLUDE REGEX "_serial_test\\.cpp$")
  list(FILTER serial INCLUDE REGEX "_serial_test\\.cpp$")
  lumo_test(${name} SOURCES ${tests} LIBS ${ARGN})
  lumo_test(${name}_serial SERIAL SOURCES ${serial} LIBS ${ARGN})
endfunction()

# lumo_sources_in(OUT DIR): the product sources of a folder tree, without tests.
function(lumo_sources_in out dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER all EXCLUDE REGEX "_test\\.cpp$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# lumo_resources(TARGET [NAME file] [DESCRIPTION text] [STRINGS src...] [VERSION_TEXTS src]
#                [FILE_TYPE dll|app] [FILE_VERSION a.b.c.d] [SAME_AS other-target])
# Gives a module (or program) its resource section: lumo-rc compiles the sources into
# build/resources/<target>.rsrc, which an assembler file puts into the section
# ".lumo.rsrc" of the target's file. SAME_AS reuses the section of another target.
# FILE_VERSION gives a version other than the project's (the tests' newer builds).
function(lumo_resources target)
  cmake_parse_arguments(R "" "NAME;DESCRIPTION;VERSION_TEXTS;FILE_TYPE;FILE_VERSION;SAME_AS"
    "STRINGS" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/resources)
  file(MAKE_DIRECTORY ${dir})
  if(R_SAME_AS)
    set(blob ${dir}/${R_SAME_AS}.rsrc)
  else()
    set(blob ${dir}/${target}.rsrc)
    if(NOT R_FILE_TYPE)
      set(R_FILE_TYPE dll)
    endif()
    if(NOT R_FILE_VERSION)
      set(R_FILE_VERSION ${PROJECT_VERSION})
    endif()
    set(args --file-version ${R_FILE_VERSION} --file-type ${R_FILE_TYPE} -o ${blob})
    foreach(s IN LISTS R_STRINGS)
      list(APPEND args --strings ${s})
    endforeach()
    if(R_VERSION_TEXTS)
      get_filename_component(base ${R_NAME} NAME_WE)
      list(APPEND args --version-texts ${R_VERSION_TEXTS}
        --define "MODULE=${R_NAME}" --define "MODULE_BASE=${base}"
        --define "DESCRIPTION=${R_DESCRIPTION}")
    endif()
    add_custom_command(OUTPUT ${blob}
      COMMAND lumo-rc ${args}
      DEPENDS lumo-rc ${R_STRINGS} ${R_VERSION_TEXTS}
      COMMENT "Compiling the resources of ${target}"
      VERBATIM)
    add_custom_target(${target}_rsrc DEPENDS ${blob})
  endif()
  set(asm ${dir}/${target}.rsrc.S)
  file(WRITE ${asm}.tmp
    "/* The resource section of ${target}: kept in the file, never loaded. */\n"
    ".section .lumo.rsrc,\"\",@progbits\n"
    ".incbin \"${blob}\"\n"
    ".section .note.GNU-stack,\"\",@progbits\n")
  configure_file(${asm}.tmp ${asm} COPYONLY)
  # Written here at configure time (not GENERATED, so that a clean keeps it).
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${blob})
  target_sources(${target} PRIVATE ${asm})
  if(R_SAME_AS)
    add_dependencies(${target} ${R_SAME_AS}_rsrc)
  else()
    add_dependencies(${target} ${target}_rsrc)
  endif()
endfunction()
