# What each platform ships: the one list that the install rules, the packages (the Debian package on
# Linux, the zip and the installer on Windows) and the packages' tests read.
#
#   zq_ship(LINUX|WINDOWS KIND WHAT TO WHERE [IF OPTION])
#     PROGRAM  WHAT is a program's target, WHERE its folder under the prefix
#     MAN      WHAT is a page of man/, installed gzip-compressed as WHERE
#     FILE     WHAT is a file of the sources, installed as WHERE
#     TEXT     WHAT is a text file of the sources, installed as WHERE with CR LF line ends and a UTF-8
#              byte order mark, as Windows' editors read it
#     FORMATS  WHAT is a file of the sources with placeholders for the image format table's lists,
#              installed as WHERE with the lists put in (zq5826-format-lists, at build time)
#     MENU     WHAT is an installed file (Windows path), WHERE the name of its Start-menu entry
#   IF OPTION: shipped only while that option is on (ZQ_BUILD_APP: the desktop program and its files).
#
# zq_shipping_install() (packaging/CMakeLists.txt, after every program is defined) makes the install
# rules of this platform's rows, fails configure when a listed program cannot be built here, and writes
# <build>/shipping.txt, the list that the package tests check the packages against: one line per row,
# "program PATH", "file PATH" or "menu NAME" (tab-separated; PATH relative to the prefix).

set_property(GLOBAL PROPERTY ZQ_SHIP_ROWS "")

function(zq_ship platform kind what to where)
  cmake_parse_arguments(PARSE_ARGV 5 arg "" "IF" "")
  if(NOT to STREQUAL "TO")
    message(FATAL_ERROR "zq_ship(${platform} ${kind} ${what} ...): TO WHERE expected")
  endif()
  if(platform STREQUAL "WINDOWS")
    if(NOT WIN32)
      return()
    endif()
  elseif(WIN32)
    return()
  endif()
  if(arg_IF AND NOT ${arg_IF})
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY ZQ_SHIP_ROWS "${kind}|${what}|${where}")
endfunction()

# Linux: cmake --install and the Debian package (prefix /usr).
zq_ship(LINUX PROGRAM zq5826-flash TO bin)
zq_ship(LINUX PROGRAM zq5826-sim TO bin)
zq_ship(LINUX PROGRAM zq5826-coff2elf TO bin)
zq_ship(LINUX PROGRAM zq5826-writer TO bin IF ZQ_BUILD_APP)
zq_ship(LINUX MAN zq5826-flash.1 TO share/man/man1/zq5826-flash.1.gz)
zq_ship(LINUX MAN zq5826-sim.1 TO share/man/man1/zq5826-sim.1.gz)
zq_ship(LINUX MAN zq5826-coff2elf.1 TO share/man/man1/zq5826-coff2elf.1.gz)
zq_ship(LINUX MAN zq5826-writer.1 TO share/man/man1/zq5826-writer.1.gz IF ZQ_BUILD_APP)
zq_ship(LINUX FORMATS packaging/zq5826-flash.bash-completion TO share/bash-completion/completions/zq5826-flash)
zq_ship(LINUX FILE packaging/zq5826-sim.bash-completion TO share/bash-completion/completions/zq5826-sim)
zq_ship(LINUX FILE packaging/zq5826-coff2elf.bash-completion TO share/bash-completion/completions/zq5826-coff2elf)
zq_ship(LINUX FILE packaging/zq5826-writer.desktop TO share/applications/zq5826-writer.desktop IF ZQ_BUILD_APP)
zq_ship(LINUX FILE app/icons/zq5826.png TO share/icons/hicolor/32x32/apps/zq5826-writer.png IF ZQ_BUILD_APP)
zq_ship(LINUX FILE README.md TO share/doc/zq5826/README.md)
zq_ship(LINUX FILE LICENSE TO share/doc/zq5826/LICENSE)

# Windows: the zip and the installer (C:\Program Files\ZQ5826 Flash Writer).
zq_ship(WINDOWS PROGRAM zq5826-flash TO bin)
zq_ship(WINDOWS PROGRAM zq5826-writer TO bin IF ZQ_BUILD_APP)
zq_ship(WINDOWS FILE README.md TO README.md)
zq_ship(WINDOWS TEXT README.md TO README.txt)
zq_ship(WINDOWS TEXT LICENSE TO LICENSE.txt)
zq_ship(WINDOWS MENU bin\\zq5826-writer.exe TO "ZQ5826 Flash Writer" IF ZQ_BUILD_APP)
zq_ship(WINDOWS MENU README.txt TO README)
zq_ship(WINDOWS MENU LICENSE.txt TO Licence)

# The install rules and <build>/shipping.txt from the rows above. Sets in the caller ZQ_SHIP_PROGRAMS
# (the programs' targets) and ZQ_SHIP_MENU_LINKS (the Start-menu entries as CPACK_NSIS_MENU_LINKS
# takes them: path, name, ...).
function(zq_shipping_install)
  get_property(rows GLOBAL PROPERTY ZQ_SHIP_ROWS)
  set(manifest "")
  set(menu_links "")
  set(programs "")
  set(generated "")
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 kind)
    list(GET fields 1 what)
    list(GET fields 2 where)
    cmake_path(GET where PARENT_PATH folder)
    cmake_path(GET where FILENAME name)
    if(kind STREQUAL "PROGRAM")
      if(NOT TARGET ${what})
        message(FATAL_ERROR "${what} is on the list of what this build ships (cmake/ZqShipping.cmake), "
          "but this build cannot make it (see the messages above). Install what it needs "
          "(scripts/install-deps.sh), or leave it out with its option (ZQ_BUILD_APP=OFF for the desktop program).")
      endif()
      install(TARGETS ${what} RUNTIME DESTINATION "${where}")
      list(APPEND programs ${what})
      string(APPEND manifest "program\t${where}/${what}${CMAKE_EXECUTABLE_SUFFIX}\n")
    elseif(kind STREQUAL "MAN")
      set(packed "${CMAKE_CURRENT_BINARY_DIR}/${name}")
      add_custom_command(OUTPUT "${packed}"
        COMMAND gzip -9 -n -c "${PROJECT_SOURCE_DIR}/man/${what}" > "${packed}"
        DEPENDS "${PROJECT_SOURCE_DIR}/man/${what}"
        COMMENT "Compressing the man page ${what}")
      list(APPEND generated "${packed}")
      install(FILES "${packed}" DESTINATION "${folder}")
      string(APPEND manifest "file\t${where}\n")
    elseif(kind STREQUAL "FILE" OR kind STREQUAL "TEXT" OR kind STREQUAL "FORMATS")
      set(source "${PROJECT_SOURCE_DIR}/${what}")
      if(kind STREQUAL "FORMATS")
        cmake_path(GET what FILENAME made)
        set(made "${CMAKE_CURRENT_BINARY_DIR}/${made}")
        add_custom_command(OUTPUT "${made}"
          COMMAND zq5826-format-lists "${source}" "${made}"
          DEPENDS "${source}" zq5826-format-lists
          COMMENT "Putting the image formats into ${what}" VERBATIM)
        list(APPEND generated "${made}")
        set(source "${made}")
      endif()
      if(kind STREQUAL "TEXT")
        set(made "${CMAKE_CURRENT_BINARY_DIR}/${name}")
        add_custom_command(OUTPUT "${made}"
          COMMAND "${CMAKE_COMMAND}" -DIN=${source} -DOUT=${made} -P "${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake"
          DEPENDS "${source}" "${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake"
          COMMENT "Making ${name} from ${what}" VERBATIM)
        list(APPEND generated "${made}")
        set(source "${made}")
      endif()
      if(folder STREQUAL "")
        set(folder .)
      endif()
      install(FILES "${source}" DESTINATION "${folder}" RENAME "${name}")
      string(APPEND manifest "file\t${where}\n")
    elseif(kind STREQUAL "MENU")
      list(APPEND menu_links "${what}" "${where}")
      string(APPEND manifest "menu\t${where}\n")
    else()
      message(FATAL_ERROR "cmake/ZqShipping.cmake: unknown kind ${kind}")
    endif()
  endforeach()
  if(generated)
    add_custom_target(zq_shipped_files ALL DEPENDS ${generated})
  endif()
  file(WRITE "${CMAKE_BINARY_DIR}/shipping.txt" "${manifest}")
  set(ZQ_SHIP_PROGRAMS "${programs}" PARENT_SCOPE)
  set(ZQ_SHIP_MENU_LINKS "${menu_links}" PARENT_SCOPE)
endfunction()
