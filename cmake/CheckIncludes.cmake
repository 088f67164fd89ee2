# Build step of every library target (see SkyvexerTargets.cmake): each file of the target may
# include, of the repository's code, only its own folder and the folders of the targets it
# depends on. Run as: cmake -DCONFIG=<target's list> -DSTAMP=<file to touch> -P CheckIncludes.cmake
cmake_minimum_required(VERSION 3.25)
include(${CONFIG})

# Top folders that hold code; an include of anything else (system headers, assets/) is not ours
# to check.
set(_code_roots host vuz game modules analytics net overlay ios-sdk app tools tests bench fuzz)

set(_errors "")
foreach(_file IN LISTS FILES)
  if(NOT EXISTS "${_file}")
    continue()
  endif()
  file(STRINGS "${_file}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" _path "${_line}")
    if(NOT _path MATCHES "/")
      continue()  # beside the including file
    endif()
    string(REGEX REPLACE "/.*$" "" _root "${_path}")
    if(NOT _root IN_LIST _code_roots)
      continue()
    endif()
    if(_path IN_LIST REFUSED_HEADERS)
      string(APPEND _errors "  ${_file}: includes ${_path}, which belongs to a target ${TARGET} does not depend on\n")
      continue()
    endif()
    if(_path IN_LIST ALLOWED_HEADERS)
      continue()
    endif()
    get_filename_component(_dir "${_path}" DIRECTORY)
    # The innermost target folder that holds the file decides: net/service/X.h is net_service's
    # even though it lies in net/.
    set(_ok FALSE)
    set(_best "")
    foreach(_folder IN LISTS ALLOWED REFUSED_FOLDERS)
      string(LENGTH "${_folder}" _len)
      string(LENGTH "${_best}" _bestLen)
      if((_dir STREQUAL _folder OR _dir MATCHES "^${_folder}/") AND _len GREATER _bestLen)
        set(_best "${_folder}")
        if(_folder IN_LIST ALLOWED)
          set(_ok TRUE)
        else()
          set(_ok FALSE)
        endif()
      endif()
    endforeach()
    if(NOT _ok)
      string(APPEND _errors "  ${_file}: includes ${_path}; ${TARGET} does not depend on the target of ${_dir}\n")
    endif()
  endforeach()
endforeach()

if(_errors)
  message(FATAL_ERROR "Include outside the dependencies of ${TARGET} (add the target to its DEPS if the "
                      "layers allow it, or go through an interface the lower layer owns):\n${_errors}")
endif()
file(TOUCH ${STAMP})
