# Build functions of the tree.
#
#   quorvane_module(<name> DEPS <targets...>)
#     A platform layer: every .cpp of src/<name>/ goes into quorvane_<name>.
#
#   quorvane_area(<name> [RULES_DEPS <targets...>] DEPS <targets...>)
#     A business area. Its *rules.cpp and *records.cpp files (the records only this
#     area uses) form quorvane_<name>_rules, which links only RULES_DEPS (records,
#     common, other areas' rules). The rest (stores,
#     service, routes) forms quorvane_<name>, which links the rules and DEPS.
#     quorvane_<name>_rules_alone links every object of the rules library into a
#     program with nothing but RULES_DEPS, so a rules file that calls storage or
#     HTTP fails that link with the undefined reference named.
#
#   quorvane_rules_link_checks(<target>)
#     Makes <target> (the server) depend on every area's rules_alone program, so
#     that every build, the server-only one included, links them.
#
#   quorvane_tests(DEPS <targets...>)
#     The tests of one tests/<folder>/: its *_http_test.cpp files form one binary
#     <folder>_http_tests (they start a real server), the other *_test.cpp files
#     one binary <folder>_tests. Both link the shared test support library.
#
#   quorvane_precompiled(<target> <owner> [<headers...>])
#     The target compiles with the precompiled header of <owner>; the owner itself
#     (target and owner the same) makes it from <headers...>. Every target of the
#     server uses the one of quorvane_common, every test target the one of
#     quorvane_test_support (tests are compiled without optimisation, and a
#     precompiled header serves only files compiled with its own flags and defines).

# The headers nearly every file parses, whatever it is about: the standard library,
# nlohmann::json and fmt take half of a small file's compile time. Asio and Beast
# are left out: loading them costs about what parsing them does, and most files
# never include them. json_instance.hpp brings nlohmann::json with the declaration
# that its members are compiled once, so every file sees that declaration first.
set(QUORVANE_PCH_HEADERS
    <algorithm> <array> <charconv> <chrono> <cstddef> <cstdint> <expected> <filesystem> <functional> <map>
    <memory> <mutex> <optional> <span> <string> <string_view> <tuple> <type_traits> <unordered_map>
    <utility> <variant> <vector> <fmt/format.h> "${PROJECT_SOURCE_DIR}/src/records/json_instance.hpp")

function(quorvane_precompiled target owner)
  if(NOT QUORVANE_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  if(target STREQUAL owner)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  else()
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()

set(QUORVANE_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(quorvane_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(quorvane_${name} STATIC ${sources})
  target_include_directories(quorvane_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(quorvane_${name} PUBLIC ${ARG_DEPS})
  quorvane_precompiled(quorvane_${name} quorvane_common ${QUORVANE_PCH_HEADERS})
endfunction()

function(quorvane_area name)
  cmake_parse_arguments(ARG "" "" "RULES_DEPS;DEPS" ${ARGN})
  file(GLOB rules CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*rules.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*records.cpp)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(rules)
    list(REMOVE_ITEM sources ${rules})
    add_library(quorvane_${name}_rules STATIC ${rules})
    target_include_directories(quorvane_${name}_rules PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(quorvane_${name}_rules PUBLIC ${ARG_RULES_DEPS})
    quorvane_precompiled(quorvane_${name}_rules quorvane_common)
    list(APPEND ARG_DEPS quorvane_${name}_rules)
    quorvane_link_alone(quorvane_${name}_rules)
  endif()
  if(sources)
    add_library(quorvane_${name} STATIC ${sources})
    target_include_directories(quorvane_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(quorvane_${name} PUBLIC ${ARG_DEPS})
    quorvane_precompiled(quorvane_${name} quorvane_common)
  endif()
endfunction()

# A static library is never linked by itself: an undefined symbol in it is
# resolved by whatever else the program links. The whole archive linked into an
# empty program with only its own dependencies shows what it really needs.
function(quorvane_link_alone library)
  add_executable(${library}_alone ${QUORVANE_CMAKE_DIR}/empty_main.cpp)
  target_link_libraries(${library}_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  set_property(GLOBAL APPEND PROPERTY QUORVANE_LINKED_ALONE ${library}_alone)
endfunction()

function(quorvane_rules_link_checks target)
  get_property(programs GLOBAL PROPERTY QUORVANE_LINKED_ALONE)
  if(programs)
    add_dependencies(${target} ${programs})
  endif()
endfunction()

function(quorvane_tests)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB http CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_http_test.cpp)
  set(unit ${all})
  if(http)
    list(REMOVE_ITEM unit ${http})
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(kind unit http)
    if(NOT ${kind})
      continue()
    endif()
    if(kind STREQUAL "unit")
      set(target ${folder}_tests)
    else()
      set(target ${folder}_http_tests)
    endif()
    add_executable(${target} ${${kind}})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} quorvane_test_support GTest::gmock GTest::gtest_main)
    target_compile_options(${target} PRIVATE ${QUORVANE_TEST_OPTIONS})
    quorvane_precompiled(${target} quorvane_test_support)
    # A CTest name is the test's own gtest name: without NO_PRETTY_VALUES CMake appends
    # the printed parameter of a case, which for a struct is its raw bytes.
    gtest_discover_tests(${target} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
