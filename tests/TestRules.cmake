# How every test runs: the private server fixture, the environment, the time-outs and which test
# programs get which leak check. Included from the top level, so that bench/ can use it too.
include(GoogleTest)

# Tests against a server need this platform's client library to link with; a Windows build has
# none here, so it runs the tests that need no server.
if(WIN32)
  set(TAVOLIX_SERVER_TESTS OFF)
else()
  set(TAVOLIX_SERVER_TESTS ON)
endif()

# --- The private server and the scratch folder -------------------------------------------------
# CTest starts a private Firebird server on TAVOLIX_FB_PORT before the tests that need it and
# stops it after them (fixture "private_server"), so plain `ctest` in a build folder runs every
# test. Tests that start servers of their own take ports from the next 49 (TAVOLIX_PORTS).
set(TAVOLIX_FB_PORT 30555 CACHE STRING "loopback port of the tests' private Firebird server")
set(TAVOLIX_SCRATCH ${CMAKE_BINARY_DIR}/test-scratch)
math(EXPR _first_spare "${TAVOLIX_FB_PORT} + 1")
math(EXPR _last_spare "${TAVOLIX_FB_PORT} + 49")
set(TAVOLIX_TEST_ENV
  TAVOLIX_FB_SERVER=127.0.0.1/${TAVOLIX_FB_PORT}
  TAVOLIX_TEST_DIR=${TAVOLIX_SCRATCH}/db
  TAVOLIX_SCRATCH=${TAVOLIX_SCRATCH}
  TAVOLIX_PORTS=${_first_spare}-${_last_spare}
  # The embedded engine keeps its lock files apart from the private server's.
  FIREBIRD_LOCK=${TAVOLIX_SCRATCH}/embedded-lock/
  QT_QPA_PLATFORM=offscreen)

if(TAVOLIX_SERVER_TESTS)
add_test(NAME private_server.start
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/rig/scratch.sh setup ${TAVOLIX_SCRATCH}
                 ${TAVOLIX_FB_PORT} quibolant)
# Stops the server, and every server, proxy or program a failed or timed-out test left running.
add_test(NAME private_server.stop
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/rig/scratch.sh cleanup ${TAVOLIX_SCRATCH})
set_tests_properties(private_server.start PROPERTIES FIXTURES_SETUP private_server TIMEOUT 180)
set_tests_properties(private_server.stop PROPERTIES FIXTURES_CLEANUP private_server TIMEOUT 180)
endif()

# Test programs that need the private server.
set(TAVOLIX_SERVER_PROGRAMS db_tests dm_tests query_db_test grid_view_test app_tests window_tests work_tests
                             run_tests test_startup faults_tests signals_tests program_tests
                             fetch_bench)

# --- Which test programs get which leak check: decided here and nowhere else -------------------
# Memory errors are checked in every test program of the sanitizer build (AddressSanitizer,
# UndefinedBehaviorSanitizer). LeakSanitizer's tracer crashes at the exit of processes that have
# loaded the client library (the dynamic thread-local storage of its threads), so LeakSanitizer
# runs only on these Qt-free units, which never load it:
set(TAVOLIX_LSAN_TESTS test_core query_units_test grid_fieldtext_test mailbox_test worker_test)
# Programs that load the client library are leak-checked by valgrind's memcheck in the normal
# build instead, on a representative few (the memcheck.* tests below): queries and connections on
# the private server and the embedded engine, and the real program started and ended by SIGTERM.
find_program(TAVOLIX_VALGRIND valgrind)
set(TAVOLIX_MEMCHECK
  ${TAVOLIX_VALGRIND} --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite
  --show-leak-kinds=definite --error-exitcode=99 --track-origins=yes --num-callers=40
  --suppressions=${PROJECT_SOURCE_DIR}/tools/valgrind.supp)

# --- ThreadSanitizer: the test programs that run in the -DTAVOLIX_TSAN=ON build --------------
# Only these are built there (target tsan_tests) and run (`ctest -L tsan`). tools/tsan.supp holds
# the suppressions, for races inside libraries we do not own only.
# The programs where two threads meet: the mailbox and the worker alone; the query, its data
# source and the connection on the worker; the grid fed by it; the window's long work and Esc;
# the runs through the window; and the real program ended by signals (its probe is built with
# ThreadSanitizer too).
set(TAVOLIX_TSAN_TESTS mailbox_test worker_test db_tests query_db_test grid_view_test work_tests
                       run_tests program_tests)
if(TAVOLIX_TSAN)
  add_custom_target(tsan_tests)
  # The real program too: program_tests starts it.
  add_dependencies(tsan_tests ${TAVOLIX_TSAN_TESTS} Prg_Tavolix)
  list(APPEND TAVOLIX_TEST_ENV
    TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/tsan.supp:detect_deadlocks=0:ignore_noninstrumented_modules=1)
endif()

if(TAVOLIX_SANITIZE)
  set(_asan_no_leaks ASAN_OPTIONS=detect_leaks=0:abort_on_error=0)
  # These units own every allocation they make, so no leak is suppressed.
  set(_asan_leaks ASAN_OPTIONS=detect_leaks=1:abort_on_error=0)
  list(APPEND TAVOLIX_TEST_ENV UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
  # The sanitizers make everything several times slower.
  set(_time_scale 3)
elseif(TAVOLIX_TSAN)
  set(_time_scale 5)
else()
  set(_time_scale 1)
endif()

# The properties every test of a program gets: environment, leak check, the server fixture, a
# label and a time-out (TIMEOUT seconds for the normal build, default 300; scaled for the sanitizers).
function(tavolix_test_properties out target timeout)
  set(env ${TAVOLIX_TEST_ENV})
  if(TAVOLIX_SANITIZE)
    if(target IN_LIST TAVOLIX_LSAN_TESTS)
      list(APPEND env ${_asan_leaks})
    else()
      list(APPEND env ${_asan_no_leaks})
    endif()
  endif()
  math(EXPR timeout "${timeout} * ${_time_scale}")
  # Labelled with the program's name: `ctest -L faults_tests` runs one program's tests.
  set(labels ${target})
  if(TAVOLIX_TSAN AND target IN_LIST TAVOLIX_TSAN_TESTS)
    list(APPEND labels tsan)
  endif()
  set(props "ENVIRONMENT [==[${env}]==] TIMEOUT ${timeout} LABELS [==[${labels}]==]")
  if(target IN_LIST TAVOLIX_SERVER_PROGRAMS)
    string(APPEND props " FIXTURES_REQUIRED private_server")
  endif()
  set(${out} "${props}" PARENT_SCOPE)
endfunction()

# gtest_discover_tests for a test program, with the properties above.
#   tavolix_discover_tests(target [TIMEOUT seconds] [other gtest_discover_tests arguments])
#
# A cross build runs each program whole under its emulator (starting the emulator once per case
# would cost far more than the cases themselves); there a skipped case fails the run, since it
# means the emulator was set up wrong (a locale whose code page cannot hold a test's folder name).
function(tavolix_discover_tests target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    return()
  endif()
  cmake_parse_arguments(arg "" "TIMEOUT" "" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  gtest_discover_tests(${target} ${arg_UNPARSED_ARGUMENTS})
  # The discovered tests are known only when CTest reads them; this file, read right after,
  # sets their properties (gtest_discover_tests would split the environment list apart).
  tavolix_test_properties(props ${target} ${arg_TIMEOUT})
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${file} "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES ${props})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# --- valgrind's memcheck on programs that load the client library (normal build only) ----------
# (The programs are built under tests/; a test may name a target defined later.)
if(NOT TAVOLIX_SANITIZE AND NOT TAVOLIX_TSAN AND TAVOLIX_VALGRIND AND TAVOLIX_SERVER_TESTS
   AND TAVOLIX_QT)
  # name, test program, its test filter; each runs as one process under memcheck.
  function(tavolix_memcheck name target filter)
    add_test(NAME memcheck.${name}
             COMMAND ${TAVOLIX_MEMCHECK} $<TARGET_FILE:${target}> --gtest_filter=${filter})
    tavolix_test_properties(props ${target} 600)
    cmake_language(EVAL CODE "set_tests_properties(memcheck.${name} PROPERTIES ${props})")
    set_property(TEST memcheck.${name} APPEND PROPERTY LABELS memcheck)
  endfunction()
  # Mostly through the server: the embedded engine runs in the process, ten times slower under
  # memcheck, so it gets one case.
  tavolix_memcheck(connection db_tests
    "ConnectionWithoutServer.*:Engines/Connection.EndOfLifeEndsPendingWorkByTheDefaultAction/Server")
  tavolix_memcheck(query query_db_test
    "Engines/Query.StatementTypesOnBothPaths/*:Engines/Query.OpenFetchesNothingAndRowsComeOneCallEach/Server:Engines/Query.ServerRejectionLeavesTheQueryClosedAndNextRunClean/Server")
  # The test program itself runs as usual; the real program it starts runs under memcheck.
  add_test(NAME memcheck.program
           COMMAND $<TARGET_FILE:test_startup>
                   --gtest_filter=StartUp.RealProgramEndsCleanlyOnTermination)
  tavolix_test_properties(props test_startup 600)
  string(REPLACE ";" " " _wrapper "${TAVOLIX_MEMCHECK}")
  cmake_language(EVAL CODE "set_tests_properties(memcheck.program PROPERTIES ${props})")
  set_property(TEST memcheck.program APPEND PROPERTY ENVIRONMENT "TAVOLIX_PROGRAM_WRAPPER=${_wrapper}")
  set_property(TEST memcheck.program APPEND PROPERTY LABELS memcheck)
elseif(NOT TAVOLIX_SANITIZE AND NOT TAVOLIX_TSAN AND TAVOLIX_SERVER_TESTS AND TAVOLIX_QT)
  message(STATUS "valgrind not found: no memcheck tests")
endif()
