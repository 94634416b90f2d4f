# Puts into a bundle's Contents/Frameworks a copy of every library its programs need beyond a
# minimal system, so that the bundle runs on a machine that has nothing but that system:
#
#   cmake -DBUNDLE=X.app -DBASELINE=minbase-libraries.txt -DDESKTOP=libgtk-4.so.1,...
#         -DREPLACE=soname=file,... -DMANIFEST=file -P CarryLibraries.cmake
#
# The programs are every ELF file of the bundle but the carried copies themselves (MANIFEST
# lists them from the last run). What they need is found by the system's loader (ldd) on this
# machine. The window's modules (Contents/PlugIns) need the desktop's GTK 4 and WebKitGTK
# (DESKTOP, the libraries of the distribution's packages a desktop has installed): those, and
# whatever those bring along, are not carried; what the window needs besides (gtkmm) is. A
# library of the baseline (BASELINE, one soname a line) is never carried. REPLACE carries the
# given file in place of a system library (a smaller stand-in). Copies that are no longer needed
# are removed.

cmake_minimum_required(VERSION 3.25)

foreach(variable BUNDLE BASELINE MANIFEST)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "CarryLibraries.cmake: ${variable} is not set")
  endif()
endforeach()
set(frameworks ${BUNDLE}/Contents/Frameworks)
string(REPLACE "," ";" desktopLibraries "${DESKTOP}")
string(REPLACE "," ";" replacements "${REPLACE}")

file(STRINGS ${BASELINE} baseline REGEX "^[^#]")
set(previouslyCarried)
if(EXISTS ${MANIFEST})
  file(STRINGS ${MANIFEST} previouslyCarried)
endif()

# needed_by(FILE OUT): sets needed_<soname> to the path the loader takes it from (empty when it
# finds none), for every library FILE needs, and appends the sonames to the list named OUT.
function(needed_by file out)
  execute_process(COMMAND ldd ${file} OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE problem)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ldd ${file}: ${problem}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(names ${${out}})
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([^ \t]+) => not found")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "^[ \t]*([^ \t]+) => ([^ \t]+) \\(")
      set(needed_${CMAKE_MATCH_1} ${CMAKE_MATCH_2} PARENT_SCOPE)
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The bundle's own ELF files.
file(GLOB_RECURSE files LIST_DIRECTORIES false ${BUNDLE}/Contents/*)
set(programNeeds)
set(windowNeeds)
set(own)
foreach(file IN LISTS files)
  if(IS_SYMLINK ${file})
    continue()
  endif()
  get_filename_component(name ${file} NAME)
  get_filename_component(folder ${file} DIRECTORY)
  if(folder STREQUAL frameworks AND name IN_LIST previouslyCarried)
    continue()
  endif()
  file(READ ${file} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  list(APPEND own ${name})
  if(folder STREQUAL "${BUNDLE}/Contents/PlugIns")
    needed_by(${file} windowNeeds)
  else()
    needed_by(${file} programNeeds)
  endif()
endforeach()

# What the desktop's GTK and WebKitGTK bring.
set(desktopNeeds ${desktopLibraries})
foreach(library IN LISTS desktopLibraries)
  if(needed_${library})
    needed_by(${needed_${library}} desktopNeeds)
  endif()
endforeach()

set(carried)
foreach(library IN LISTS programNeeds windowNeeds)
  if(library IN_LIST baseline OR library IN_LIST own OR library IN_LIST carried)
    continue()
  endif()
  if(library IN_LIST windowNeeds AND NOT library IN_LIST programNeeds AND library IN_LIST desktopNeeds)
    continue()
  endif()
  if(NOT needed_${library})
    message(FATAL_ERROR "The bundle ${BUNDLE} needs ${library}, which this machine does not have")
  endif()
  list(APPEND carried ${library})
endforeach()
list(SORT carried)

foreach(library IN LISTS carried)
  set(source ${needed_${library}})
  foreach(replacement IN LISTS replacements)
    if(replacement MATCHES "^([^=]+)=(.+)$" AND CMAKE_MATCH_1 STREQUAL library)
      set(source ${CMAKE_MATCH_2})
    endif()
  endforeach()
  file(REAL_PATH ${source} source)
  file(COPY_FILE ${source} ${frameworks}/${library} ONLY_IF_DIFFERENT)
endforeach()
foreach(library IN LISTS previouslyCarried)
  if(NOT library IN_LIST carried)
    file(REMOVE ${frameworks}/${library})
  endif()
endforeach()
list(JOIN carried "\n" lines)
file(WRITE ${MANIFEST} "${lines}\n")
