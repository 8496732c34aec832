# The layers, checked over the include graph: every build runs this script (cmake -P, with
# SOURCE_DIR set) and stops on an include that points the wrong way.
#
# A room is a folder; each source belongs to the most specific room its path starts with, and
# may include headers of the rooms listed for it (its own always). Tests and fuzz targets stand
# outside the rooms and may include anything.
#
#   program    app/ (but app/host/) and scan/: the DOS program sees the services' headers only
#   services   platform/*.h|cpp: the boundary itself
#   base       platform/base/: what every layer shares
#   kernel     platform/kernel/: behind the services; no drive, device or host program
#   devices    platform/devices/: console, speaker, the modelled PC
#   drive.X    platform/drives/X/: one kind of drive; no other drive (FAT sits on the containers)
#   opener     platform/opener/: tells a file's kind and opens the drive; sees every drive
#   host       app/host/: wires everything up
cmake_minimum_required(VERSION 3.20)
set(rooms program services base kernel devices opener host)
set(program_may program)
set(services_may base)
set(kernel_may services base)
set(devices_may services base)
set(drive_may kernel services base)
set(drive.fat_may drive.container)
set(opener_may drives kernel services base)
set(host_may program opener drives kernel devices services base)
# The only headers of the services room the DOS program may see.
set(program_services platform/dos_services.h platform/dos_types.h platform/dta.h)

function(room_of path out)
  if(path MATCHES "^app/host/")
    set(room host)
  elseif(path MATCHES "^(app|scan)/")
    set(room program)
  elseif(path MATCHES "^platform/base/")
    set(room base)
  elseif(path MATCHES "^platform/kernel/")
    set(room kernel)
  elseif(path MATCHES "^platform/devices/")
    set(room devices)
  elseif(path MATCHES "^platform/opener/")
    set(room opener)
  elseif(path MATCHES "^platform/drives/([^/]+)/")
    set(room drive.${CMAKE_MATCH_1})
  elseif(path MATCHES "^platform/[^/]+$")
    set(room services)
  else()
    set(room outside)
  endif()
  set(${out} ${room} PARENT_SCOPE)
endfunction()

# True (in `out`) when a source of room `from` may include header `header` of room `to`.
function(may_include from to header out)
  set(ok FALSE)
  if(from STREQUAL to OR to STREQUAL "outside")
    set(ok TRUE)
  elseif(from STREQUAL "program")
    list(FIND program_services ${header} at)
    if(NOT at EQUAL -1)
      set(ok TRUE)
    endif()
  else()
    set(general ${from})
    if(from MATCHES "^drive\\.")
      set(general drive)
    endif()
    set(allowed ${${general}_may} ${${from}_may})
    if(to MATCHES "^drive\\." AND "drives" IN_LIST allowed)
      set(ok TRUE)
    elseif(to IN_LIST allowed)
      set(ok TRUE)
    endif()
  endif()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/app/*.h ${SOURCE_DIR}/app/*.cpp
     ${SOURCE_DIR}/scan/*.h ${SOURCE_DIR}/scan/*.cpp
     ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp)
set(wrong "")
foreach(source ${sources})
  room_of(${source} from)
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    if(NOT header MATCHES "^(app|scan|platform|tests|fuzz)/")
      continue()
    endif()
    if(header MATCHES "^(tests|fuzz)/")
      set(to test)
    else()
      room_of(${header} to)
    endif()
    may_include(${from} ${to} ${header} ok)
    if(to STREQUAL "test")
      set(ok FALSE)
    endif()
    if(NOT ok)
      string(APPEND wrong "  ${source} (${from}) includes ${header} (${to})\n")
    endif()
  endforeach()
endforeach()
if(wrong)
  message(FATAL_ERROR "includes against the layers:\n${wrong}")
endif()
