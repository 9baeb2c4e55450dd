# What keeps the two builds of scripts/test fast: units compiled in batches, libraries compiled
# side by side, precompiled headers shared by the targets, and a lighter optimisation level for the
# test programs' own sources.

# A static library needs no other library to be built before its own sources compile: only the
# programs that link them wait. This lets the libraries and test sources compile side by side.
set(CMAKE_OPTIMIZE_DEPENDENCIES ON)

# Each target's sources are compiled in batches of eight, one unit per batch: the standard library,
# Eigen and GoogleTest code that the sources of a batch share is then parsed, instantiated and
# optimised once rather than eight times. This halves the CPU time of both builds. Names at file
# scope (anonymous namespaces, static functions) must therefore differ between the sources of a
# target. Off, every source is its own unit again, which suits editing one file at a time.
option(CORVANE_UNITY "Compile each target's sources in batches" ON)
if(CORVANE_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

# ccache, when installed and every source is its own unit, unless a compiler launcher was chosen
# already. A batch names its sources by absolute path, so ccache would never find one compiled in
# another clone: on a clean clone it only adds its own work (half a minute of the 4 minutes of
# scripts/test). The sloppiness settings let it cache units that use a precompiled header.
if(NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT CORVANE_UNITY)
  find_program(CORVANE_CCACHE ccache)
  if(CORVANE_CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${CORVANE_CCACHE})
  endif()
endif()

# The test programs' own sources compile at a lighter level; the libraries and programs they test
# keep the build's. With g++, -Og compiles them in half the time of -O2 under the sanitizers and a
# quarter less otherwise. clang's -Og is its -O1, which costs as much as -O2 there: -O0 halves it,
# and the tests' own code does too little for its speed to matter.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(CORVANE_TEST_COMPILE_OPTIONS -O0)
else()
  set(CORVANE_TEST_COMPILE_OPTIONS -Og)
endif()

option(CORVANE_PCH "Precompile the heavy headers that most units include" ON)

# Headers that most units include, precompiled once for the libraries and programs and once more,
# with GoogleTest, for the test programs. A header that only few units need stays out: every unit
# loads the whole precompiled header.
set(CORVANE_PCH_HEADERS
    <algorithm> <array> <cmath> <cstdint> <optional> <string> <vector> <Eigen/Core> <fmt/format.h>)
set(CORVANE_TEST_PCH_HEADERS ${CORVANE_PCH_HEADERS} <filesystem> <sstream> <gtest/gtest.h>)

# The C++ targets defined in `dir` and its sub-folders.
function(corvane_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    corvane_targets_in(${folder} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Gives every library and program of the project one of the two shared precompiled headers: the
# test one to targets that link GoogleTest or the test support library. Call it once, after every
# folder was added, so that new targets are covered without a line of their own.
function(corvane_precompile_headers)
  if(NOT CORVANE_PCH)
    return()
  endif()
  set(pch_source ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  add_library(corvane_pch OBJECT ${pch_source})
  target_link_libraries(corvane_pch PRIVATE Eigen3::Eigen fmt::fmt)
  target_precompile_headers(corvane_pch PRIVATE ${CORVANE_PCH_HEADERS})
  set(test_pch "")
  if(TARGET GTest::gtest)
    add_library(corvane_test_pch OBJECT ${pch_source})
    target_link_libraries(corvane_test_pch PRIVATE Eigen3::Eigen fmt::fmt GTest::gtest)
    target_compile_options(corvane_test_pch PRIVATE ${CORVANE_TEST_COMPILE_OPTIONS})
    target_precompile_headers(corvane_test_pch PRIVATE ${CORVANE_TEST_PCH_HEADERS})
    set(test_pch corvane_test_pch)
  endif()

  corvane_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" OR
       target MATCHES "^corvane(_test)?_pch$")
      continue()
    endif()
    # A precompiled header that the compiler refuses (other options than the unit's) would
    # silently cost the full parse in every unit: say so.
    target_compile_options(${target} PRIVATE -Winvalid-pch)
    get_target_property(links ${target} LINK_LIBRARIES)
    if(test_pch AND links MATCHES "GTest::|test_support")
      target_precompile_headers(${target} REUSE_FROM ${test_pch})
    else()
      target_precompile_headers(${target} REUSE_FROM corvane_pch)
    endif()
  endforeach()
endfunction()
