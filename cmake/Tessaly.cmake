# Helpers shared by every folder: warnings for our own code, libraries and tests.

function(tessaly_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# tessaly_library(NAME SOURCES ... [PUBLIC_LINKS ...] [PRIVATE_LINKS ...])
function(tessaly_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LINKS;PRIVATE_LINKS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
    tessaly_warnings(${name})
endfunction()

# tessaly_test(NAME SOURCES ... [LINKS ...]): one GoogleTest executable; every test runs in its own process.
function(tessaly_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main)
    tessaly_warnings(${name})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 120)
endfunction()

# tessaly_folder_sources(TARGET): adds every .cpp file of the calling folder to TARGET, for a
# library whose parts live in sub-folders, each with its own build list.
function(tessaly_folder_sources target)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    target_sources(${target} PRIVATE ${sources})
endfunction()

# tessaly_fuzz_targets(TARGETS ... LINKS ...): one libFuzzer executable per name, from <name>.cpp
# in the calling folder; run by hand.
function(tessaly_fuzz_targets)
    cmake_parse_arguments(ARG "" "" "TARGETS;LINKS" ${ARGN})
    foreach(target ${ARG_TARGETS})
        add_executable(${target} ${target}.cpp)
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
        target_link_options(${target} PRIVATE -fsanitize=fuzzer)
        target_link_libraries(${target} PRIVATE ${ARG_LINKS})
        tessaly_warnings(${target})
    endforeach()
endfunction()
