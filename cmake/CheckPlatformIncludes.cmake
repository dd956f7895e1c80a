# cmake -DROOT=<native folder> -P CheckPlatformIncludes.cmake
# Fails when a file under native/platform includes a header of native/config: the host layer
# holds mechanisms only, and the application's values stay in native/config.
file(GLOB_RECURSE files "${ROOT}/platform/*.h" "${ROOT}/platform/*.cpp" "${ROOT}/platform/*.in")
set(offenders "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](native/)?config/")
  if(lines)
    file(RELATIVE_PATH rel "${ROOT}" "${file}")
    list(APPEND offenders "${rel}: ${lines}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "native/platform includes native/config:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "native/platform: ${count} files, none includes native/config")
