# Keeps the house in floors. Run as a test:
#   cmake -DSOURCE_DIR=<tree> -DORDER=common,pages,... -DQT_FREE=... -DQT_FLOORS=...
#         -DCLI_LINKS=... -P CheckLayers.cmake
# (every list comma-separated)
# Fails, listing every offence, when
# - a file of src/<floor> includes "<other>/..." of a floor later in ORDER (the tests may
#   reach up: the board's tests talk to the simulated boards above it);
# - a file of a floor in QT_FREE includes a Qt header or a file of a floor in QT_FLOORS;
# - the cli's link closure (CLI_LINKS) holds a Qt library or a target of app/ or dialogs/;
# - a file in src/ is longer than 800 lines.
cmake_minimum_required(VERSION 3.25)

foreach(list IN ITEMS ORDER QT_FREE QT_FLOORS CLI_LINKS)
  string(REPLACE "," ";" ${list} "${${list}}")
endforeach()
list(LENGTH ORDER floors)
if(floors LESS 2)
  message(FATAL_ERROR "no order of floors given: ORDER=${ORDER}")
endif()

set(offences "")

set(index 0)
foreach(floor IN LISTS ORDER)
  file(GLOB_RECURSE files "${SOURCE_DIR}/src/${floor}/*.h" "${SOURCE_DIR}/src/${floor}/*.cpp")
  foreach(path IN LISTS files)
    file(STRINGS "${path}" includes ENCODING UTF-8 REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${path}")
    foreach(line IN LISTS includes)
      if(line MATCHES "#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/")
        list(FIND ORDER "${CMAKE_MATCH_1}" used)
        if(used GREATER index)
          string(APPEND offences "  ${shown}: ${line} (${floor} stands below ${CMAKE_MATCH_1})\n")
        elseif(floor IN_LIST QT_FREE AND CMAKE_MATCH_1 IN_LIST QT_FLOORS)
          string(APPEND offences "  ${shown}: ${line} (${floor} links no Qt)\n")
        endif()
      endif()
      if(floor IN_LIST QT_FREE AND line MATCHES "#[ \t]*include[ \t]*<Q")
        string(APPEND offences "  ${shown}: ${line} (${floor} links no Qt)\n")
      endif()
    endforeach()
    file(READ "${path}" text)
    string(REGEX MATCHALL "\n" newlines "${text}")
    list(LENGTH newlines count)
    if(count GREATER 800)
      string(APPEND offences "  ${shown}: ${count} lines (at most 800)\n")
    endif()
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

foreach(library IN LISTS CLI_LINKS)
  if(library MATCHES "^Qt6?::" OR library MATCHES "^kp_(mainwindow|dialogs)$")
    string(APPEND offences "  kelvaneplus-cli links ${library}\n")
  endif()
endforeach()

if(offences)
  message(FATAL_ERROR "The floors are out of order:\n${offences}")
endif()
message(STATUS "floors in order: ${ORDER}")
