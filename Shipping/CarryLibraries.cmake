# Puts into a bundle's Contents/Frameworks a copy of every library its programs need beyond a
# minimal system, so that the bundle runs on a machine that has nothing but that system:
#
#   cmake -DBUNDLE=X.app -DBASELINE=minbase-libraries.txt -DDESKTOP=libgtk-4.so.1,...
#         -DREPLACE=soname=file,... -DMANIFEST=file -DREADELF=readelf -P CarryLibraries.cmake
#
# The programs are every ELF file of the bundle but the carried copies themselves (MANIFEST
# lists them from the last run). Starting from what they need (their NEEDED entries), every
# library that is not in the baseline (BASELINE, one soname a line) is carried, as this
# machine's loader finds it (ldd), and what it needs in turn is walked the same way. REPLACE
# carries the given file in place of a library (a smaller stand-in; its own needs are walked
# instead). The window's modules (Contents/PlugIns) need the desktop's GTK 4 and WebKitGTK
# (DESKTOP, the libraries of the distribution's packages a desktop has installed): those, and
# whatever they bring along, are taken from the desktop unless the programs need them as well;
# what the window needs besides (gtkmm) is carried. Copies no longer needed are removed.

cmake_minimum_required(VERSION 3.25)

foreach(variable BUNDLE BASELINE MANIFEST READELF)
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

# resolve(FILE): sets path_<soname> for every library FILE needs, directly or not, to where this
# machine's loader takes it from, and appends the sonames to `closure`.
function(resolve file)
  execute_process(COMMAND ldd ${file} OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE problem)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ldd ${file}: ${problem}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(names ${closure})
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([^ \t]+) => ([^ \t]+) \\(")
      set(path_${CMAKE_MATCH_1} ${CMAKE_MATCH_2} PARENT_SCOPE)
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(closure ${names} PARENT_SCOPE)
endfunction()

# needed(FILE OUT): the sonames in FILE's NEEDED entries.
function(needed file out)
  execute_process(COMMAND ${READELF} --dynamic --wide ${file} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} ${file} failed")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${listing}")
  set(names)
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" name "${entry}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The bundle's own ELF files: the programs, and the window's modules.
file(GLOB_RECURSE files LIST_DIRECTORIES false ${BUNDLE}/Contents/*)
set(programs)
set(windowModules)
set(own)
set(closure)
foreach(file IN LISTS files)
  get_filename_component(name ${file} NAME)
  get_filename_component(folder ${file} DIRECTORY)
  if(IS_SYMLINK ${file} OR (folder STREQUAL frameworks AND name IN_LIST previouslyCarried))
    continue()
  endif()
  file(READ ${file} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  list(APPEND own ${name})
  resolve(${file})
  if(folder STREQUAL "${BUNDLE}/Contents/PlugIns")
    list(APPEND windowModules ${file})
  else()
    list(APPEND programs ${file})
  endif()
endforeach()

# What the desktop's GTK and WebKitGTK bring.
set(closure ${desktopLibraries})
foreach(library IN LISTS desktopLibraries)
  if(path_${library})
    resolve(${path_${library}})
  endif()
endforeach()
set(desktopClosure ${closure})

# carry(FILES FOR_WINDOW): walks what the files need and carries it; the window's modules leave
# the desktop's libraries to the desktop.
set(carried)
macro(carry queue forWindow)
  set(pending ${queue})
  while(pending)
    list(POP_FRONT pending file)
    needed(${file} names)
    foreach(library IN LISTS names)
      if(library IN_LIST baseline OR library IN_LIST own OR library IN_LIST carried)
        continue()
      endif()
      if(${forWindow} AND library IN_LIST desktopClosure)
        continue()
      endif()
      set(source ${path_${library}})
      foreach(replacement IN LISTS replacements)
        if(replacement MATCHES "^([^=]+)=(.+)$" AND CMAKE_MATCH_1 STREQUAL library)
          set(source ${CMAKE_MATCH_2})
        endif()
      endforeach()
      if(NOT source)
        message(FATAL_ERROR "${file} needs ${library}, which this machine does not have")
      endif()
      file(REAL_PATH ${source} source)
      list(APPEND carried ${library})
      set(source_${library} ${source})
      list(APPEND pending ${source})
    endforeach()
  endwhile()
endmacro()
carry("${programs}" FALSE)
carry("${windowModules}" TRUE)
list(SORT carried)

foreach(library IN LISTS carried)
  file(COPY_FILE ${source_${library}} ${frameworks}/${library} ONLY_IF_DIFFERENT)
endforeach()
foreach(library IN LISTS previouslyCarried)
  if(NOT library IN_LIST carried)
    file(REMOVE ${frameworks}/${library})
  endif()
endforeach()
list(JOIN carried "\n" lines)
file(WRITE ${MANIFEST} "${lines}\n")
