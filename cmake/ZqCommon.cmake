# Project-wide compiler settings and small helpers shared by every module.

# Warnings on everywhere; errors only where asked for (scripts/test.sh turns ZQ_WERROR on for every
# build it makes), so a newer or older compiler's new warning never stops a user's build.
set(ZQ_WARNINGS -Wall -Wextra -Wpedantic)
if(ZQ_WERROR)
  list(APPEND ZQ_WARNINGS -Werror)
endif()

if(ZQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12's flow analysis gives false "may be used uninitialized" reports inside the standard
    # library (std::regex, std::function) once the sanitizers instrument the code; the normal build
    # keeps the warning as an error, and the sanitizers themselves catch real uninitialised reads.
    list(APPEND ZQ_WARNINGS -Wno-maybe-uninitialized)
  endif()
endif()

# zq_library(NAME SOURCES ... [DEPS ...]): a static library of one module.
function(zq_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_INCLUDE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZQ_WARNINGS})
  # Includes are written from the repository root: #include "image/image_buffer.h".
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# zq_executable(NAME SOURCES ... [DEPS ...]): a program with the project's warnings.
function(zq_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZQ_WARNINGS})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")
  if(ARG_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  endif()
endfunction()

# zq_test(NAME SOURCES ... [DEPS ...] [TIMEOUT s] [LABELS ...] [PROPERTIES ...]): one GoogleTest
# binary, its cases registered with CTest when CTest runs (so a sanitizer build never runs tests at
# build time). PROPERTIES are further CTest properties of every case, e.g. a RESOURCE_LOCK for cases
# that share one resource (a port pair, a registry key) and so must not run side by side.
function(zq_test name)
  if(NOT ZQ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS;PROPERTIES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  zq_executable(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  list(APPEND properties ${ARG_PROPERTIES})
  # Listing the cases may start Wine first in the Windows build: more than the default 5 s.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES ${properties})
endfunction()

# zq_add_subfolders(): adds every subfolder of the current folder that has a CMakeLists.txt, in name
# order; each belongs to one program, example or benchmark.
function(zq_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# zq_fuzzer(NAME SOURCES ... [DEPS ...]): a libFuzzer harness with AddressSanitizer and UBSan (built
# with ZQ_FUZZ=ON by bench/fuzz, which instruments the libraries for coverage). Needs clang.
function(zq_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "ZQ_FUZZ needs clang; the fuzzer ${name} is not built")
    return()
  endif()
  zq_executable(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()
