# Helpers shared by every folder's CMakeLists.txt.
#
# skyvexer_library(<target> [DEPS <targets/libs>...] [PKG <pkg-config modules>...])
#   One static library per source folder; every *.cpp/*.c in the folder is part of it.
#   Headers are included from the repository root: #include "host/core/Value.h".
function(skyvexer_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PKG" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(_src)
    add_library(${target} STATIC ${_src})
    set(_scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(_scope INTERFACE)
  endif()
  target_include_directories(${target} ${_scope} ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${target} ${_scope} ${ARG_DEPS})
  endif()
  foreach(_pkg IN LISTS ARG_PKG)
    string(MAKE_C_IDENTIFIER "${_pkg}" _id)
    pkg_check_modules(PKG_${_id} REQUIRED IMPORTED_TARGET ${_pkg})
    target_link_libraries(${target} ${_scope} PkgConfig::PKG_${_id})
  endforeach()
endfunction()

# skyvexer_test(<name> LIBS <targets>... [LABELS <labels>...] [SOURCES <files>...])
#   One GoogleTest executable per test folder; every *Test.cpp in the folder is part of it
#   unless SOURCES is given. Tests are discovered at test time and carry the labels given
#   (default: unit).
function(skyvexer_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(_src ${ARG_SOURCES})
  else()
    file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  endif()
  if(NOT _src)
    return()
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} skyvexer_test_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # A list value has to reach the test properties as one argument.
  string(REPLACE ";" "\\;" _labels "${ARG_LABELS}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${_labels}")
endfunction()
