# Build conventions shared by every folder.
#
#   npoveq_platform_library(name [UNITY] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
#       A platform layer: a shared library, one per process, like the system
#       libraries it stands in for, so the plug-in and its host see one window
#       system, one clock and one heap kit.
#   npoveq_subsystem_library(name [UNITY] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
#       A subsystem: a static library with hidden symbols, linked whole into
#       the npoveqplugin deliverable.
#       UNITY compiles the library's sources in batches of
#       NPOVEQ_UNITY_BATCH, each batch one translation unit: the headers
#       are read once per batch instead of once per file. No two sources
#       of such a library may define one file-local name (anonymous
#       namespace or static): rename one, or share one definition. A source that cannot share a unit sets the
#       SKIP_UNITY_BUILD_INCLUSION source property, with the reason beside it.
#       -DNPOVEQ_UNITY=OFF builds every file alone.
#   npoveq_test(name SOURCES ... LIBS ... [INCLUDES ...])
#       One GoogleTest executable, registered with CTest in shards (see
#       "Test shards" below); it sees the folder's src/ and tests/ and any
#       further include folders.
#   npoveq_stamp_version(target VERSION a.b.c.d [STRINGS Name=Value ...])
#       After each link the target's file gets a version resource, as a
#       Windows module carries one (tools/versionstamp); the version is kept
#       in the target's NPOVEQ_VERSION property.
#   npoveq_fuzz(name SOURCES ... LIBS ... [CORPUS dir] [FUZZER_OPTIONS ...])
#       A fuzz target (LLVMFuzzerTestOneInput) with a plain main that replays
#       a directory of inputs; the replay runs under CTest. FUZZER_OPTIONS
#       (libFuzzer flags such as -max_len=N or -timeout=N) are given to its
#       libFuzzer program after the fuzz phase's own, for a slow reader.
#
# With NPOVEQ_LIBFUZZER (clang only) every fuzz target also gets a program
# linked with clang's libFuzzer (<name>_libfuzzer beside the replay program
# <name>; just <name> in a build without the tests), and every object but
# the test programs' is instrumented for coverage, so the fuzzer is guided
# through the libraries too. The tests and the fuzzers can thus share one
# build of the libraries. The libFuzzer programs are not part of "all": the
# aggregate target npoveq_fuzz_targets builds them, and fuzz-targets.txt in
# the build directory lists each one as
# "name<TAB>executable<TAB>corpus<TAB>options" (options space-separated,
# "-" for none).

option(NPOVEQ_LIBFUZZER "Also build the fuzz targets linked with clang's libFuzzer" OFF)
if(NPOVEQ_LIBFUZZER)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "NPOVEQ_LIBFUZZER needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # Test programs need no coverage: they only call the instrumented code.
  add_compile_options($<$<NOT:$<BOOL:$<TARGET_PROPERTY:NPOVEQ_TEST_PROGRAM>>>:-fsanitize=fuzzer-no-link>)
  if(NOT NPOVEQ_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()

add_library(npoveq_options INTERFACE)
target_compile_options(npoveq_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter
  $<$<BOOL:${NPOVEQ_WERROR}>:-Werror>)
if(NPOVEQ_SANITIZE)
  target_compile_options(npoveq_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(npoveq_options INTERFACE -fsanitize=address,undefined)
endif()

# Modules are linked with NPOVEQ_NO_UNDEFINED (--no-undefined), so a missing
# library shows when they are linked. Clang's sanitizers put their runtime
# in the program alone, and a module's calls into it stay open until a
# program loads it: with them the check is left to the other builds.
set(NPOVEQ_NO_UNDEFINED -Wl,--no-undefined)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (NPOVEQ_SANITIZE OR NPOVEQ_LIBFUZZER))
  set(NPOVEQ_NO_UNDEFINED "")
endif()

# The sanitizer build's programs are large (the sanitizers keep data for
# every check they make), and LLVM's linker links them in well under half
# the time GNU ld takes. scripts/setup.sh installs it; without it the
# compiler's default linker is used.
find_program(NPOVEQ_LLD ld.lld)
if(NPOVEQ_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The cache may take compiles that use a precompiled header only when told
# that their defines and timestamps need not be checked against it.
find_program(NPOVEQ_CCACHE ccache)
if(NPOVEQ_CCACHE)
  set(_npoveq_launcher ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${NPOVEQ_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER "${_npoveq_launcher}" CACHE STRING "")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${_npoveq_launcher}" CACHE STRING "")
endif()

# Most of a test file's compile time is reading the test framework's
# header, so each test program reads it once, precompiled. Only with clang,
# the compiler CI builds with: GCC's precompiled headers are much larger.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(_npoveq_test_pch_default ON)
else()
  set(_npoveq_test_pch_default OFF)
endif()
option(NPOVEQ_TEST_PCH "Precompile the test framework's header once per test program" ${_npoveq_test_pch_default})

option(NPOVEQ_UNITY "Compile the libraries marked UNITY in batches" ON)
set(NPOVEQ_UNITY_BATCH 8 CACHE STRING "Sources per translation unit in a UNITY library")

function(_npoveq_library name type)
  cmake_parse_arguments(ARG "UNITY" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} ${type} ${ARG_SOURCES})
  if(ARG_UNITY AND NPOVEQ_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${NPOVEQ_UNITY_BATCH})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE npoveq_options ${ARG_PRIVATE_LIBS})
endfunction()

function(npoveq_platform_library name)
  _npoveq_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME npoveq_${name})
endfunction()

function(npoveq_subsystem_library name)
  _npoveq_library(${name} STATIC ${ARGN})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set_property(GLOBAL APPEND PROPERTY NPOVEQ_PLUGIN_LIBS ${name})
endfunction()

# One precompiled test framework header serves every test program. It is
# made without any program's own definitions: clang takes a precompiled
# header when the command line only adds macros to it. It belongs to an
# executable so that it is compiled as position-independent as the test
# programs that read it.
function(_npoveq_test_pch_target)
  if(TARGET npoveq_test_pch)
    return()
  endif()
  add_executable(npoveq_test_pch ${PROJECT_SOURCE_DIR}/cmake/TestPchMain.cpp)
  set_target_properties(npoveq_test_pch PROPERTIES NPOVEQ_TEST_PROGRAM ON)
  # With it, the standard headers most test files read, which otherwise
  # take a good part of each file's compile. A file that forgets one of its
  # includes still fails in the GCC build, which has no precompiled header.
  target_precompile_headers(npoveq_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <array> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <filesystem> <fstream> <functional>
    <iterator> <map> <memory> <optional> <random> <set> <sstream> <string> <string_view> <vector>)
  target_link_libraries(npoveq_test_pch PRIVATE npoveq_options GTest::gtest GTest::gmock)
endfunction()

# The main of every test program: it gives the program scratch data and
# cache folders of its own (cmake/TestMain.cpp).
function(_npoveq_test_main_target)
  if(TARGET npoveq_test_main)
    return()
  endif()
  add_library(npoveq_test_main STATIC ${PROJECT_SOURCE_DIR}/cmake/TestMain.cpp)
  target_link_libraries(npoveq_test_main PRIVATE npoveq_options GTest::gtest)
endfunction()

function(npoveq_test name)
  if(NOT NPOVEQ_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES NPOVEQ_TEST_PROGRAM ON)
  if(NPOVEQ_TEST_PCH)
    _npoveq_test_pch_target()
    target_precompile_headers(${name} REUSE_FROM npoveq_test_pch)
  endif()
  _npoveq_test_main_target()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} npoveq_options GTest::gtest GTest::gmock npoveq_test_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                             ${ARG_INCLUDES})
  if(NPOVEQ_TEST_PER_CASE)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300)
  else()
    _npoveq_add_test_shards(${name})
  endif()
endfunction()

# Test shards.
#
# A test program starts slowly under the sanitizers (half a second for the
# large ones, most of it relocating and registering their globals), so one
# process per case spent more time starting than testing. Each program is
# instead registered as a few CTest entries, "<program>-shard-<k>-of-<n>",
# each running every n-th case through GoogleTest's own sharding
# (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX). A shard's output, printed when it
# fails, names every case it ran and ends with the list of failed ones.
#
# The shard count follows the program's cost, its cases' total seconds in
# the sanitizer build as _npoveq_test_seconds records them (programs not
# named there count NPOVEQ_TEST_DEFAULT_SECONDS): one shard per
# NPOVEQ_TEST_SHARD_SECONDS. Each shard's COST is its share, so CTest starts
# the longest ones first even on a fresh clone. When a program's cases get
# much slower or faster, update its line.
#
# To run chosen cases, GoogleTest's filter works through CTest:
#     GTEST_FILTER='ServerTest.*' ctest --test-dir build/test -R '^installer_tests-'
# (shards holding no matching case pass at once), or run the program
# itself with --gtest_filter. Configuring with -DNPOVEQ_TEST_PER_CASE=ON
# registers one CTest entry per case instead, as before, for -R by case name.
option(NPOVEQ_TEST_PER_CASE "Register one CTest entry per test case instead of shards" OFF)
set(NPOVEQ_TEST_SHARD_SECONDS 20 CACHE STRING "Seconds of test cases per CTest shard")
set(NPOVEQ_TEST_DEFAULT_SECONDS 10 CACHE STRING "Seconds counted for a test program missing from the table")

# Seconds the cases of each test program take in all, one process, sanitizer
# build, on an unloaded core (measured under load and scaled by the run's
# processor time; the shell's many network and window cases make it the
# longest). The stand-in's plays of its pages (npbrowser_play_*) are one
# run each, not sharded; their seconds order them among the others.
set(_npoveq_test_seconds
  algo_tests=30
  axhost_tests=40
  com_tests=20
  delivery_button_tests=60
  delivery_keys_tests=40
  delivery_navigate_tests=30
  delivery_print_tests=25
  delivery_score_tests=100
  delivery_start_tests=25
  delivery_tests=180
  delivery_window_tests=20
  equation_tests=8
  installer_tests=95
  model_fault_tests=20
  model_tests=10
  npapi_tests=20
  npbrowser_play_preview=15
  npbrowser_play_test=60
  npbrowser_play_tutorial=20
  plot_tests=65
  richtext_objects_failing_new_tests=80
  richtext_objects_tests=45
  richtext_windows_tests=65
  shell_library_tests=30
  shell_tests=220
  versionstamp_tests=60
  win32_tests=6
)

function(_npoveq_add_test_shards name)
  set(seconds ${NPOVEQ_TEST_DEFAULT_SECONDS})
  foreach(entry IN LISTS _npoveq_test_seconds)
    if(entry MATCHES "^${name}=([0-9]+)$")
      set(seconds ${CMAKE_MATCH_1})
    endif()
  endforeach()
  math(EXPR shards "(${seconds} + ${NPOVEQ_TEST_SHARD_SECONDS} - 1) / ${NPOVEQ_TEST_SHARD_SECONDS}")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR cost "(${seconds} + ${shards} - 1) / ${shards}")
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(test ${name}-shard-${number}-of-${shards})
    add_test(NAME ${test} COMMAND ${name})
    # A shard runs many cases: its limit is the sum of theirs, bounded so a
    # hang still ends well inside the CI's time.
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      COST ${cost}
      TIMEOUT 1200)
  endforeach()
endfunction()

function(npoveq_stamp_version target)
  cmake_parse_arguments(ARG "" "VERSION" "STRINGS" ${ARGN})
  set(strings)
  foreach(entry IN LISTS ARG_STRINGS)
    list(APPEND strings --string "${entry}")
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND versionstamp --version ${ARG_VERSION} ${strings} $<TARGET_FILE:${target}>
    COMMENT "Stamping ${target} with version ${ARG_VERSION}"
    VERBATIM)
  add_dependencies(${target} versionstamp)
  set_target_properties(${target} PROPERTIES NPOVEQ_VERSION ${ARG_VERSION})
endfunction()

function(npoveq_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS;FUZZER_OPTIONS" ${ARGN})
  if(NOT NPOVEQ_TESTS AND NOT NPOVEQ_LIBFUZZER)
    return()
  endif()
  # The target's own sources are compiled once, for both of its programs,
  # with the include folders and definitions a folder sets on target <name>.
  # Each program links the libraries itself: the objects of an object
  # library (axhost_core) reach only the targets that link it directly.
  add_library(${name}_input OBJECT ${ARG_SOURCES})
  target_link_libraries(${name}_input PRIVATE ${ARG_LIBS} npoveq_options)
  target_include_directories(${name}_input PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/fuzz
                                                   $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${name}_input PRIVATE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
  if(NPOVEQ_TESTS)
    # The replaying main is compiled once for every fuzz target.
    if(NOT TARGET npoveq_fuzz_replay_main)
      add_library(npoveq_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/cmake/FuzzReplayMain.cpp)
      target_link_libraries(npoveq_fuzz_replay_main PRIVATE npoveq_options)
    endif()
    add_executable(${name} $<TARGET_OBJECTS:npoveq_fuzz_replay_main>)
    target_link_libraries(${name} PRIVATE ${name}_input ${ARG_LIBS} npoveq_options)
    if(ARG_CORPUS)
      add_test(NAME ${name} COMMAND ${name} ${ARG_CORPUS})
    else()
      add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
    set(fuzzer ${name}_libfuzzer)
  else()
    set(fuzzer ${name})
  endif()
  if(NPOVEQ_LIBFUZZER)
    add_executable(${fuzzer} EXCLUDE_FROM_ALL)
    target_link_libraries(${fuzzer} PRIVATE ${name}_input ${ARG_LIBS} npoveq_options)
    target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY NPOVEQ_FUZZ_TARGETS ${name})
    set_property(GLOBAL PROPERTY NPOVEQ_FUZZ_PROGRAM_${name} ${fuzzer})
    set_property(GLOBAL PROPERTY NPOVEQ_FUZZ_CORPUS_${name} "${ARG_CORPUS}")
    set_property(GLOBAL PROPERTY NPOVEQ_FUZZ_OPTIONS_${name} "${ARG_FUZZER_OPTIONS}")
  endif()
endfunction()

# The plug-in library: every subsystem linked whole, only the entry points
# and the engines' flat interfaces exported (hidden visibility plus the
# version script beside the shell).
function(npoveq_finish_deliverables)
  if(NOT TARGET npoveqplugin)
    return()
  endif()
  get_property(libs GLOBAL PROPERTY NPOVEQ_PLUGIN_LIBS)
  # Each archive goes in whole exactly once; naming the targets again after
  # the group brings their own dependencies without pulling members twice.
  set(archives)
  foreach(lib IN LISTS libs)
    list(APPEND archives $<TARGET_FILE:${lib}>)
  endforeach()
  target_link_libraries(npoveqplugin PRIVATE
    -Wl,--whole-archive ${archives} -Wl,--no-whole-archive ${libs})
endfunction()

# Sources are listed by hand in each folder's CMakeLists.txt. A source file
# (.c or .cpp) that sits in one of the build's folders but in no target's
# list would silently stay out of the build, so configuring fails on it.
# Benchmarks (bench/) are left out: some build only where their comparison
# library is installed. Only the test configuration declares every target,
# so the check runs there.
function(_npoveq_collect_listed_sources directory out)
  set(listed ${${out}})
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(NOT sources)
      continue()
    endif()
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE)
      list(APPEND listed ${source})
    endforeach()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    _npoveq_collect_listed_sources(${subdirectory} listed)
  endforeach()
  set(${out} ${listed} PARENT_SCOPE)
endfunction()

function(npoveq_check_listed_sources)
  if(NOT NPOVEQ_TESTS)
    return()
  endif()
  set(listed)
  _npoveq_collect_listed_sources(${PROJECT_SOURCE_DIR} listed)
  set(unlisted)
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE present LIST_DIRECTORIES false
         ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.c)
    if(present AND listed)
      list(REMOVE_ITEM present ${listed})
    endif()
    foreach(file IN LISTS present)
      file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
      if(NOT shown MATCHES "(^|/)bench/")
        list(APPEND unlisted ${shown})
      endif()
    endforeach()
  endforeach()
  if(unlisted)
    list(REMOVE_DUPLICATES unlisted)
    list(JOIN unlisted "\n  " shown)
    message(FATAL_ERROR "source files in no CMakeLists.txt list (add each to its folder's list, or remove it):\n  ${shown}")
  endif()
endfunction()

# A library that must stay below others (the evaluator below the toolkit)
# names them here: configuring fails once any chain of link libraries,
# public or private, leads from it to one of them. The walk runs when every
# folder has declared its targets, so the order of the folders does not
# matter.
function(npoveq_forbid_linking target)
  set(forbidden)
  foreach(name IN LISTS ARGN)
    string(APPEND forbidden " [[${name}]]")
  endforeach()
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _npoveq_check_forbidden_links [[${target}]]${forbidden})")
endfunction()

# The targets a target links, private ones included. Generator expressions
# count every target they name: a guard had better err on the strict side.
function(_npoveq_linked_targets target out)
  set(items)
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(linked ${target} LINK_LIBRARIES)
    if(linked)
      list(APPEND items ${linked})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND items ${interface})
  endif()
  set(found)
  foreach(item IN LISTS items)
    if(item MATCHES "\\$<")
      string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" names "${item}")
    else()
      set(names ${item})
    endif()
    foreach(name IN LISTS names)
      if(TARGET ${name})
        get_target_property(aliased ${name} ALIASED_TARGET)
        if(aliased)
          set(name ${aliased})
        endif()
        list(APPEND found ${name})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_npoveq_check_forbidden_links target)
  set(forbidden ${ARGN})
  set(seen ${target})
  set(queue ${target})
  set(_npoveq_via_${target} ${target})
  while(queue)
    list(POP_FRONT queue current)
    _npoveq_linked_targets(${current} linked)
    foreach(next IN LISTS linked)
      if(next IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${next})
      set(_npoveq_via_${next} "${_npoveq_via_${current}} -> ${next}")
      if(next IN_LIST forbidden)
        message(FATAL_ERROR "${target} must not link ${next}, but it does: ${_npoveq_via_${next}}")
      endif()
      list(APPEND queue ${next})
    endforeach()
  endwhile()
endfunction()

# The libFuzzer build's aggregate target and list of targets, made once every
# folder has declared its fuzz targets.
function(_npoveq_finish_fuzz_targets)
  get_property(targets GLOBAL PROPERTY NPOVEQ_FUZZ_TARGETS)
  add_custom_target(npoveq_fuzz_targets)
  set(manifest "")
  foreach(target IN LISTS targets)
    get_property(program GLOBAL PROPERTY NPOVEQ_FUZZ_PROGRAM_${target})
    add_dependencies(npoveq_fuzz_targets ${program})
    get_property(corpus GLOBAL PROPERTY NPOVEQ_FUZZ_CORPUS_${target})
    if(NOT corpus)
      set(corpus "-")
    endif()
    get_property(options GLOBAL PROPERTY NPOVEQ_FUZZ_OPTIONS_${target})
    if(options)
      list(JOIN options " " options)
    else()
      set(options "-")
    endif()
    string(APPEND manifest "${target}\t$<TARGET_FILE:${program}>\t${corpus}\t${options}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${manifest}")
endfunction()
if(NPOVEQ_LIBFUZZER)
  cmake_language(DEFER CALL _npoveq_finish_fuzz_targets)
endif()
