# The Windows build with MinGW-w64 (cmake/mingw-w64.cmake): static programs that import only Windows'
# own DLLs, GoogleTest built from the sources Debian ships, and tests run under Wine.
if(NOT WIN32 OR NOT MINGW)
  return()
endif()

# libstdc++, libgcc and winpthread go into each program: nothing but system DLLs is needed to run it.
add_link_options(-static -static-libgcc -static-libstdc++)

# The desktop program of this build is the native Win32 one (app/win32), built like the Linux one
# whenever ZQ_BUILD_APP is on. The benchmarks are Linux programs.
set(ZQ_BUILD_BENCH OFF CACHE BOOL "" FORCE)

# CLI11 is header-only. Its CMake package (found through the host's /usr/share/cmake) puts the host's
# /usr/include on the include path, which mixes the host's C library headers into the MinGW build;
# the headers are copied into the build tree instead and used from there.
set(ZQ_CLI11_HEADERS "/usr/include/CLI" CACHE PATH "Folder of the CLI11 headers (CLI/CLI.hpp)")
if(EXISTS "${ZQ_CLI11_HEADERS}/CLI.hpp" AND NOT TARGET CLI11::CLI11)
  file(COPY "${ZQ_CLI11_HEADERS}/" DESTINATION "${CMAKE_BINARY_DIR}/cli11/include/CLI")
  add_library(zq_cli11 INTERFACE)
  target_include_directories(zq_cli11 SYSTEM INTERFACE "${CMAKE_BINARY_DIR}/cli11/include")
  add_library(CLI11::CLI11 ALIAS zq_cli11)
  set(CLI11_FOUND TRUE)
endif()

if(ZQ_BUILD_TESTS)
  # GoogleTest from source, with this build's compiler.
  set(ZQ_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources (Debian: googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${ZQ_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  foreach(_lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${_lib})
      add_library(GTest::${_lib} ALIAS ${_lib})
    endif()
  endforeach()
  set(GTest_FOUND TRUE)

  # Test programs run under Wine in a prefix of this build folder (scripts/wine-run.sh makes it on
  # first use). Programs that are themselves tests of the Linux side are not run this way.
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(ZQ_WINE wine)
    if(NOT ZQ_WINE)
      message(WARNING "wine not found: the Windows tests cannot run here (install the wine package)")
    endif()
    set(ZQ_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix of the Windows tests")
    # The tests of the FTDI latency timer hint plant adapters in the registry: a prefix of their own,
    # so that the other tests' COM ports never meet them.
    set(ZQ_FTDI_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix-ftdi" CACHE PATH "Wine prefix with planted FTDI adapters")
    set(CMAKE_CROSSCOMPILING_EMULATOR bash "${PROJECT_SOURCE_DIR}/scripts/wine-run.sh" --test-program
        "${ZQ_WINEPREFIX}")
  endif()
endif()

# zq_windows_import_check(): a test that every .exe of the build imports only Windows' own DLLs.
function(zq_windows_import_check)
  find_program(ZQ_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump)
  add_test(NAME windows_programs_import_only_system_dlls
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/check-imports.sh" "${ZQ_MINGW_OBJDUMP}" "${CMAKE_BINARY_DIR}")
endfunction()
