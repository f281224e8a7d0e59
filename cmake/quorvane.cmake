# Build functions of the tree.
#
#   quorvane_server_library(<target>)
#     Makes <target>, the static library that holds the code of every folder but the
#     bottom layers and the areas' rules: the platform layers above records, each
#     area's stores, services and routes, api and web. In a unity build its files
#     are compiled in batches of one folder each, as every other target's are (see
#     quorvane_finish_server_library). Called once, before the folders are added.
#
#   quorvane_base(<name> DEPS <targets...>)
#     A bottom layer (common, records): every .cpp of src/<name>/ goes into a static
#     library quorvane_<name> of its own, since the rules link it alone.
#
#   quorvane_module(<name> DEPS <targets...>)
#     A platform layer above them: every .cpp of src/<name>/ goes into the server
#     library; quorvane_<name> names the folder and links the server library.
#
#   quorvane_area(<name> [RULES_DEPS <targets...>] DEPS <targets...>)
#     A business area. Its *rules.cpp and *records.cpp files (the records only this
#     area uses) form quorvane_<name>_rules, a library of its own that links only
#     RULES_DEPS (records, common, other areas' rules). The rest (stores, service,
#     routes) goes into the server library, which links the rules and DEPS;
#     quorvane_<name> names the area and links the server library.
#     quorvane_<name>_rules_alone links every object of the rules library into a
#     program with nothing but RULES_DEPS, so a rules file that calls storage or
#     HTTP fails that link with the undefined reference named.
#
#   quorvane_server_part(<name> SOURCES <files...> DEPS <targets...>)
#     What quorvane_module and quorvane_area do with a folder's files: they go into
#     the server library, which links DEPS, and quorvane_<name> is made an interface
#     onto it. For a folder with files of its own kind (web: main.cpp).
#
#   quorvane_server_target(<var>)
#     Sets <var> to the server library's target, for a folder that sets properties
#     of its files there (they are read in the directory of the target).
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
#
# A folder's CMakeLists.txt names what it links (DEPS, RULES_DEPS) whichever library
# its files end up in: scripts/check-layout reads those links as the areas' graph.

# The headers nearly every file parses, whatever it is about: the standard library,
# nlohmann::json and fmt take half of a small file's compile time. Asio and Beast
# are left out: loading them costs about what parsing them does, and most files
# never include them.
set(QUORVANE_PCH_HEADERS
    <algorithm> <array> <charconv> <chrono> <cstddef> <cstdint> <expected> <filesystem> <functional> <map>
    <memory> <mutex> <optional> <span> <string> <string_view> <tuple> <type_traits> <unordered_map>
    <utility> <variant> <vector> <fmt/format.h> <nlohmann/json.hpp>)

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

function(quorvane_server_library target)
  add_library(${target} STATIC)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set_property(GLOBAL PROPERTY QUORVANE_SERVER_LIBRARY ${target})
  # The folders add their files and quorvane_common, the precompiled header's owner,
  # later; DEFER reads its arguments when it runs, so EVAL puts the name in now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL quorvane_finish_server_library [[${target}]])")
endfunction()

# The server library holds the files of many folders. Its batches are made per
# folder, as in every other target (whose files are all of one folder): a batch
# of at most CMAKE_UNITY_BUILD_BATCH_SIZE files of one folder, several of about
# equal size where a folder has more. So the files compiled together are always
# of one folder, and a change recompiles only files of its own folder. Measured
# cold (`make test` without ccache) against batches of up to 32 files across
# folders: on 15 cores 84-86 s against 91-99 s, on two cores 456 s against 428 s.
function(quorvane_finish_server_library target)
  quorvane_precompiled(${target} quorvane_common)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  set(folders "")
  foreach(source ${sources})
    get_filename_component(dir ${source} DIRECTORY)
    get_filename_component(folder ${dir} NAME)
    list(APPEND folders ${folder})
    list(APPEND files_of_${folder} ${source})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder ${folders})
    list(LENGTH files_of_${folder} count)
    math(EXPR batches "(${count} + ${CMAKE_UNITY_BUILD_BATCH_SIZE} - 1) / ${CMAKE_UNITY_BUILD_BATCH_SIZE}")
    set(at 0)
    foreach(source ${files_of_${folder}})
      math(EXPR batch "${at} * ${batches} / ${count}")
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${folder}_${batch})
      math(EXPR at "${at} + 1")
    endforeach()
  endforeach()
endfunction()

function(quorvane_base name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(quorvane_${name} STATIC ${sources})
  target_include_directories(quorvane_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(quorvane_${name} PUBLIC ${ARG_DEPS})
  quorvane_precompiled(quorvane_${name} quorvane_common ${QUORVANE_PCH_HEADERS})
endfunction()

function(quorvane_server_target out)
  get_property(server GLOBAL PROPERTY QUORVANE_SERVER_LIBRARY)
  if(NOT server)
    message(FATAL_ERROR "quorvane_server_library() must be called before the folders are added")
  endif()
  set(${out} ${server} PARENT_SCOPE)
endfunction()

# DEPS may name other folders' targets, which are interfaces onto the server library
# itself: CMake resolves that cycle through an interface library.
function(quorvane_server_part name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  quorvane_server_target(server)
  target_sources(${server} PRIVATE ${ARG_SOURCES})
  target_link_libraries(${server} PUBLIC ${ARG_DEPS})
  add_library(quorvane_${name} INTERFACE)
  target_link_libraries(quorvane_${name} INTERFACE ${server})
endfunction()

function(quorvane_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  quorvane_server_part(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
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
    quorvane_server_part(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
  endif()
endfunction()

# A static library is never linked by itself: an undefined symbol in it is
# resolved by whatever else the program links. The whole archive linked into an
# empty program with only its own dependencies shows what it really needs.
function(quorvane_link_alone library)
  if(NOT TARGET quorvane_empty_main)
    add_library(quorvane_empty_main OBJECT ${QUORVANE_CMAKE_DIR}/empty_main.cpp)
  endif()
  add_executable(${library}_alone $<TARGET_OBJECTS:quorvane_empty_main>)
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
