# Checks every #include "folder/..." of the project's libraries against the arrows of the design:
# a library may include its own headers and those of the libraries it may use, nothing else.
# Usage: cmake -DSOURCE_DIR=<project root> -P cmake/CheckLayering.cmake   (exit status 1 on a fault)
cmake_minimum_required(VERSION 3.25)

set(allowed_core core)
set(allowed_fitsio core fitsio)
set(allowed_spectrum core fitsio spectrum)
set(allowed_calibration core calibration)
set(allowed_extraction core extraction)
set(allowed_geometry core geometry)
set(allowed_reduction core fitsio extraction calibration reduction)
# The configuration and batch readers sit below the run control, which alone uses them.
set(allowed_config core fitsio calibration reduction config)
# The products sit below the reduction of a target, which writes check mode's trail with them; the run
# control above both takes the targets in turn.
set(allowed_products core fitsio spectrum calibration config products)
set(allowed_sequence core fitsio spectrum calibration extraction geometry reduction config products sequence)
set(allowed_app core fitsio spectrum calibration reduction config products sequence app)
# The synthetic night's frames and lamps sit below the libraries whose tests render with them.
set(allowed_synth_frames core synth_frames)
set(allowed_synth_lamps core calibration synth_frames synth_lamps)
set(libraries core fitsio spectrum calibration extraction geometry reduction config products sequence app synth_frames
              synth_lamps)

# A library's folder is its name, but for the generator's libraries under tools/.
set(folder_synth_frames tools/synth_frames)
set(folder_synth_lamps tools/synth_lamps)
foreach(library IN LISTS libraries)
  if(NOT DEFINED folder_${library})
    set(folder_${library} ${library})
  endif()
endforeach()

# The library whose folder holds the included `path`; else the path's first folder (a folder that
# no checked library may use, such as tools/ for the whole night generator).
function(library_of path out)
  foreach(library IN LISTS libraries)
    string(FIND "${path}" "${folder_${library}}/" at)
    if(at EQUAL 0)
      set(${out} ${library} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  string(REGEX MATCH "^[^/]+" first "${path}")
  set(${out} ${first} PARENT_SCOPE)
endfunction()

set(faults "")
foreach(library IN LISTS libraries)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder_${library}}/*.cpp ${SOURCE_DIR}/${folder_${library}}/*.hpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "\"([^\"]+)\"" found "${line}")
      library_of("${CMAKE_MATCH_1}" used)
      # A detail header is its library's own: no other library reads it.
      if(NOT used STREQUAL library AND "${CMAKE_MATCH_1}" MATCHES "/detail/")
        file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
        string(APPEND faults "  ${name}: ${folder_${library}}/ may not read another library's detail header (${line})\n")
        continue()
      endif()
      if(NOT used IN_LIST allowed_${library})
        file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
        set(used_folder ${used})
        if(DEFINED folder_${used})
          set(used_folder ${folder_${used}})
        endif()
        string(APPEND faults "  ${name}: ${folder_${library}}/ may not use ${used_folder}/ (${line})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

# The benchmarks time the libraries through their public headers only.
file(GLOB_RECURSE bench_sources ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/bench/*.hpp)
foreach(source IN LISTS bench_sources)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z_/]+/detail/")
  foreach(line IN LISTS includes)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    string(APPEND faults "  ${name}: bench/ may not read a library's detail header (${line})\n")
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that the layering of the libraries does not allow:\n${faults}")
endif()
