# Our code builds with no warnings; af_warnings() is applied to every target of ours. The ci
# preset turns them into errors.
option(AF_WERROR "Treat warnings as errors" OFF)
function(af_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(AF_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A GoogleTest executable registered with CTest under a label.
#   af_gtest(NAME name LABEL unit|integration|pg|e2e SOURCES ... LIBS ... [ENV k=v ...])
function(af_gtest)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # A test includes the fixtures of its own folder by their full path.
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  af_headers(${T_NAME} PRIVATE ${folder})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  af_warnings(${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${T_NAME} TEST_LIST ${T_NAME}_TESTS
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
  af_discovered_environment(${T_NAME}_TESTS
    QT_QPA_PLATFORM=offscreen AF_BUILD_DIR=${CMAKE_BINARY_DIR} AF_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    ${T_ENV})
endfunction()

# Sets the environment (NAME=value ...) of the tests gtest_discover_tests listed in the variable
# `test_list`, through a CTest include file: given to gtest_discover_tests, a list-valued
# ENVIRONMENT reaches the tests as separate properties, which keeps every variable but the first
# from them.
#   af_discovered_environment(test_list NAME=value ...)
function(af_discovered_environment test_list)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${test_list}_environment.cmake")
  list(JOIN ARGN ";" env)
  file(WRITE "${script}"
    "if(${test_list})\n"
    "  set_tests_properties(\${${test_list}} PROPERTIES ENVIRONMENT \"${env}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# The same GoogleTest executable again under label pg with AF_TEST_DB=pg: its fixtures then run
# on the PostgreSQL cluster ./af test starts (and skip without one). The environment is set by
# af_discovered_environment.
#   af_pg_variant(target [TIMEOUT seconds])
function(af_pg_variant target)
  cmake_parse_arguments(P "" "TIMEOUT" "" ${ARGN})
  if(NOT P_TIMEOUT)
    set(P_TIMEOUT 600)
  endif()
  gtest_discover_tests(${target} TEST_PREFIX "pg." TEST_LIST ${target}_pg_TESTS
    PROPERTIES LABELS pg TIMEOUT ${P_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
  af_discovered_environment(${target}_pg_TESTS
    QT_QPA_PLATFORM=offscreen AF_BUILD_DIR=${CMAKE_BINARY_DIR} AF_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    AF_TEST_DB=pg)
endfunction()
