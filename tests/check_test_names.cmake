# Fails when a test name that gtest_discover_tests gave CTest is not a plain gtest
# name ("Suite.Test", "Prefix/Suite.Test/case", of [A-Za-z0-9_]), when a case has
# only its number as name (its suite lacks a name generator), or when two tests
# share a name. Such names change from build to build or cannot be picked with
# `ctest -R`. Reads the lists that CTest itself reads, so it runs inside a test run
# without touching that run's log.
#
#   cmake -DBUILD_DIR=build -P tests/check_test_names.cmake

function(add_test name)
  set_property(GLOBAL APPEND PROPERTY discovered_names "${name}")
endfunction()
function(set_tests_properties)
endfunction()

file(GLOB_RECURSE lists "${BUILD_DIR}/tests/*_include.cmake")
foreach(list IN LISTS lists)
  include("${list}")
endforeach()
get_property(names GLOBAL PROPERTY discovered_names)
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "no discovered tests under ${BUILD_DIR}/tests")
endif()

set(part "[A-Za-z0-9_]+")
set(faults "")
foreach(name IN LISTS names)
  if(NOT name MATCHES "^(${part}/)?${part}\\.${part}(/${part})?$")
    string(APPEND faults "\n  not a plain gtest name: ${name}")
  elseif(name MATCHES "/[0-9]+$")
    string(APPEND faults "\n  a case named by its number only (no name generator): ${name}")
  endif()
endforeach()
set(unique ${names})
list(REMOVE_DUPLICATES unique)
foreach(name IN LISTS unique)
  list(FIND names "${name}" first)
  list(REMOVE_AT names ${first})
endforeach()
foreach(name IN LISTS names)
  string(APPEND faults "\n  given twice: ${name}")
endforeach()
if(faults)
  message(FATAL_ERROR "test names that CTest cannot pick reliably:${faults}")
endif()
message(STATUS "${count} test names, each plain and unique")
