# Helpers shared by every folder: warnings for our own code, libraries and tests.

# Repeated builds on a developer's machine take unchanged files from ccache when it is installed; CI
# (CI set in the environment) builds on a new machine and gains nothing from it, nor does
# -DTESSALY_CCACHE=OFF. A launcher given on the command line or in the environment is kept. The
# precompiled test headers are cached only with the sloppiness below.
find_program(TESSALY_CCACHE ccache)
if(TESSALY_CCACHE AND NOT DEFINED ENV{CI} AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(ccache_launcher ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${TESSALY_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${ccache_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${ccache_launcher})
endif()

# lld links the large test programs of the sanitizer trees several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TESSALY_HAVE_LLD)
if(TESSALY_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()
# A program loads only the shared libraries it calls: a test program of the file system need not
# load OpenGL, OpenAL and the shader compiler to start.
add_link_options(LINKER:--as-needed)

# tessaly_warnings(TARGET [NO_STD_HEADERS]): the warnings of our own code, and the precompiled
# standard headers below, which the test programs replace by their own (NO_STD_HEADERS).
function(tessaly_warnings target)
    cmake_parse_arguments(ARG "NO_STD_HEADERS" "" "" ${ARGN})
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(NOT ARG_NO_STD_HEADERS)
        tessaly_std_headers(${target})
    endif()
endfunction()

# tessaly_std_headers(TARGET): the standard headers nearly every file includes, directly or through
# our headers, compiled once into a precompiled header that every target reuses: they are most of
# what a file's compile reads. Every tree, the program's own included, builds with it, so that a
# file that leaves one of them out still compiles in each.
function(tessaly_std_headers target)
    if(NOT TARGET tessaly_std_headers)
        set(source ${CMAKE_BINARY_DIR}/tessaly_std_headers.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled standard headers are built with this file.\n")
        add_library(tessaly_std_headers OBJECT ${source})
        target_compile_options(tessaly_std_headers PRIVATE -Wall -Wextra)
        target_precompile_headers(tessaly_std_headers PRIVATE ${TESSALY_STD_HEADERS})
    endif()
    target_precompile_headers(${target} REUSE_FROM tessaly_std_headers)
endfunction()

# tessaly_library(NAME SOURCES ... [PUBLIC_LINKS ...] [PRIVATE_LINKS ...])
function(tessaly_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LINKS;PRIVATE_LINKS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
    tessaly_warnings(${name})
endfunction()

# tessaly_test_code_options(TARGET): in the AddressSanitizer tree the test programs' own code is
# compiled at -O0 with AddressSanitizer only, which takes less than half the time of -O1 with both
# sanitizers; the code under test keeps both. In the ThreadSanitizer tree the tests' code stays
# instrumented as it is (their threads' hand-overs must be seen).
# GCC 12 optimising the tests' std::string concatenations and copied case tables warns of memcpy
# bounds that the code never crosses (GCC bugs 105329 and 105651); the tests' own code leaves those
# two warnings out there.
function(tessaly_test_code_options target)
    if(TESSALY_SANITIZE)
        target_compile_options(${target} PRIVATE -O0 -fno-sanitize=undefined)
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
    endif()
endfunction()

set(TESSALY_STD_HEADERS <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
    <cstring> <deque> <functional> <list> <map> <memory> <mutex> <optional> <set> <string> <string_view>
    <tuple> <unordered_map> <unordered_set> <utility> <vector>)

# tessaly_test_headers(TARGET): GoogleTest and the standard headers the tests include most, compiled
# once into a precompiled header that every test program reuses (made by a small target of its own).
function(tessaly_test_headers target)
    if(NOT TARGET tessaly_test_headers)
        set(source ${CMAKE_BINARY_DIR}/tessaly_test_headers.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "// The test programs' precompiled header is built with this file.\n")
        add_library(tessaly_test_headers OBJECT ${source})
        target_link_libraries(tessaly_test_headers PRIVATE GTest::gtest)
        tessaly_warnings(tessaly_test_headers NO_STD_HEADERS)
        target_precompile_headers(tessaly_test_headers PRIVATE
            <gtest/gtest.h> ${TESSALY_STD_HEADERS} <filesystem> <fstream> <thread>)
        tessaly_test_code_options(tessaly_test_headers)
    endif()
    target_precompile_headers(${target} REUSE_FROM tessaly_test_headers)
    tessaly_test_code_options(${target})
    # In a batch of a unity build every source is an included file, and GCC takes a test fixture in
    # an anonymous namespace for one defined in a header.
    if(CMAKE_UNITY_BUILD)
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# tessaly_test(NAME SOURCES ... [LINKS ...] [PROPERTIES ...] [SHARDS N]): one GoogleTest executable
# with the tests' own main (tests/support/TestMain.cpp: the environment is set once, before any
# thread, and left alone while the tests run), which CTest runs whole, as one process (starting a process costs more than most tests take): a
# test must also pass after the others of its program, as an engine started again must. SHARDS
# splits a long program into N entries NAME/0 ... NAME/N-1, each running its share of the tests
# (GoogleTest's sharding), so that it does not hold up a parallel run. The given CTest properties
# are added to each entry. The ThreadSanitizer tree does not build the programs listed in
# TESSALY_NO_THREAD_TESTS (none of their tests is among those scripts/test-threads runs; it fails
# if a test it names is missing).
function(tessaly_test name)
    cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;LINKS;PROPERTIES" ${ARGN})
    if(TESSALY_TSAN AND name IN_LIST TESSALY_NO_THREAD_TESTS)
        add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    else()
        add_executable(${name} ${ARG_SOURCES})
        tessaly_test_entries(${name} "${ARG_SHARDS}" ${ARG_PROPERTIES})
    endif()
    if(NOT TARGET tessaly_test_main)
        add_library(tessaly_test_main OBJECT ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
        target_include_directories(tessaly_test_main PRIVATE ${PROJECT_SOURCE_DIR})
        target_link_libraries(tessaly_test_main PRIVATE GTest::gtest)
        tessaly_warnings(tessaly_test_main)
        tessaly_test_code_options(tessaly_test_main)
    endif()
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:tessaly_test_main>)
    target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest ${CMAKE_DL_LIBS})
    tessaly_warnings(${name} NO_STD_HEADERS)
    tessaly_test_headers(${name})
endfunction()

# The CTest entries of a test program: one, or one per shard. A whole program is allowed 15
# minutes; its tests wait on their conditions for at most a few seconds each. Online play is off
# (TESSALY_ONLINE=off) unless a test names a service of its own.
function(tessaly_test_entries name shards)
    if(NOT shards)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES TIMEOUT 900 ENVIRONMENT_MODIFICATION "TESSALY_ONLINE=set:off"
            ${ARGN})
        return()
    endif()
    math(EXPR last "${shards} - 1")
    foreach(index RANGE ${last})
        add_test(NAME ${name}/${index} COMMAND ${name})
        set_tests_properties(${name}/${index} PROPERTIES TIMEOUT 900
            ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}"
            ENVIRONMENT_MODIFICATION "TESSALY_ONLINE=set:off" ${ARGN})
    endforeach()
endfunction()

# tessaly_folder_sources(TARGET): adds every .cpp file of the calling folder to TARGET, for a
# library whose parts live in sub-folders, each with its own build list.
function(tessaly_folder_sources target)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    target_sources(${target} PRIVATE ${sources})
endfunction()

# tessaly_fuzz_targets(TARGETS ... LINKS ... [SOURCES ...] [CAL3D] [CORPUS FOLDER]): one fuzz target per
# name, its entry point in <name>.cpp of the calling folder (SOURCES compiled beside it; CAL3D when it
# calls cal3d). Its seeds, and the inputs that once crashed it, live in the folder's corpus/<name>/,
# which must exist, or in FOLDER, a folder of the build that the build writes the seeds into. With
# -DTESSALY_FUZZ=ON (clang) each name is a libFuzzer executable, run by hand (scripts/check-fuzz-build
# builds one to prove the tree builds); the
# other trees with tests build each entry point into the replay program that tests/fuzz runs over
# that folder, so that a target that no longer builds, or an input that crashes it again, fails the
# tests.
function(tessaly_fuzz_targets)
    cmake_parse_arguments(ARG "CAL3D" "CORPUS" "TARGETS;LINKS;SOURCES" ${ARGN})
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    foreach(target ${ARG_TARGETS})
        set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${target})
        # A corpus the build writes (CORPUS, a folder of the build) stands for the source folder.
        if(ARG_CORPUS)
            set(corpus ${ARG_CORPUS})
        elseif(NOT IS_DIRECTORY ${corpus})
            message(FATAL_ERROR "The fuzz target ${target} has no corpus folder ${corpus}")
        endif()
        set(sources ${CMAKE_CURRENT_SOURCE_DIR}/${target}.cpp ${ARG_SOURCES})
        set_property(GLOBAL APPEND PROPERTY TESSALY_FUZZ_TARGETS ${target})
        set_property(GLOBAL PROPERTY TESSALY_FUZZ_${target}_SOURCES ${sources})
        set_property(GLOBAL PROPERTY TESSALY_FUZZ_${target}_LINKS ${ARG_LINKS})
        set_property(GLOBAL PROPERTY TESSALY_FUZZ_${target}_CORPUS ${corpus})
        set_property(GLOBAL PROPERTY TESSALY_FUZZ_${target}_CAL3D ${ARG_CAL3D})
        if(TESSALY_FUZZ)
            # Compiled with the tree's coverage flags (the top CMakeLists.txt), so that it takes the
            # shared precompiled headers; only the link adds libFuzzer's main.
            add_executable(${target} ${sources})
            target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
            target_link_options(${target} PRIVATE -fsanitize=fuzzer)
            target_link_libraries(${target} PRIVATE ${ARG_LINKS})
            tessaly_warnings(${target})
            if(ARG_CAL3D)
                tessaly_cal3d_user(${target})
            endif()
        endif()
    endforeach()
endfunction()

# tessaly_cal3d_user(TARGET): Debian's cal3d exports no type information, which UndefinedBehaviorSanitizer's
# vptr check names for every call on a polymorphic class: code that calls cal3d goes without that one check.
function(tessaly_cal3d_user target)
    if(TESSALY_SANITIZE)
        target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
    endif()
endfunction()
