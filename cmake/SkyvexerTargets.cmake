# Helpers shared by every folder's CMakeLists.txt, and the check that keeps the layers one-way.
#
# skyvexer_library(<target> [TESTING] [DEPS <targets/libs>...] [PKG <pkg-config modules>...]
#                  [FILES <files>...] [EXCLUDE <files>...])
#   One static library per source folder; every *.cpp/*.c in the folder is part of it, less
#   EXCLUDE, unless FILES names the sources (and headers) of a second, smaller target in a folder.
#   Headers are included from the repository root: #include "host/core/Value.h".
#   TESTING marks a library that only tests (and benchmarks and fuzz targets) link: what tests do
#   to a part that the program never does (host_core_testing). No other library may depend on it.
#
# Layering (checked for every skyvexer_library target, with nothing to add to a new folder):
#   * Each target states its own dependencies in DEPS. Those are its only way up: a source or
#     header of the folder may include its own folder and the folders of the targets it depends
#     on, directly or through their DEPS, and nothing else of the repository. The check runs as a
#     build step of the target (cmake/CheckIncludes.cmake), so the build fails on the first file
#     that includes a folder its target does not depend on. A header that belongs to a second
#     target of a folder (FILES) counts as that target's.
#   * DEPS themselves follow the order of the layers, lowest first:
#       host      host/*                                   on host
#       engine    vuz/* (but vuz/Velmora)                  on host and the engine
#       modules   modules/                                 on host, the engine and the modules
#       game      game/*                                   on all of the above and the game
#       clients   vuz/Velmora/SDK ios-sdk/src analytics/ net/ overlay/
#                                                          on host, the engine and other clients
#       tools     tools/*                                  on host, the engine and tools
#       app       app/                                     on everything (the composition root)
#     A DEPS entry against this order stops the configuration, and so does a cycle between
#     targets (CMake itself accepts cycles of static libraries) and a library of the repository
#     linked outside DEPS (a target_link_libraries of the folder's own).
#   * A library that is not TESTING depends on no TESTING library, directly or through its DEPS:
#     what only tests do stays out of the program.
#   * Inside the engine the order is the one the DEPS make; the cycle check keeps it a ladder:
#     types, math, metadata, common, formats, legacy, render, scene, impex, runny, simplemeshes,
#     managers, gui, platform.
#   * Tests, benchmarks and fuzz targets may include what they link (their folders are not
#     checked).
# Where a lower layer must call a higher one it owns a small interface or registered factory
# (for instance GameLoop::SetAppFactory, AppServices, AppAnalytics, GameBoardService), and app/
# fills it in at start-up.

set_property(GLOBAL PROPERTY SKYVEXER_LIBRARIES "")

function(skyvexer_library target)
  cmake_parse_arguments(ARG "TESTING" "" "DEPS;PKG;FILES;EXCLUDE" ${ARGN})
  if(ARG_FILES)
    set(_src "")
    set(_headers "")
    foreach(_f IN LISTS ARG_FILES)
      get_filename_component(_abs ${_f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      if(_abs MATCHES "\\.(cpp|c)$")
        list(APPEND _src ${_abs})
      else()
        list(APPEND _headers ${_abs})
      endif()
    endforeach()
  else()
    file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    file(GLOB _headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.inc)
    foreach(_f IN LISTS ARG_EXCLUDE)
      get_filename_component(_abs ${_f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(REMOVE_ITEM _src ${_abs})
      list(REMOVE_ITEM _headers ${_abs})
    endforeach()
  endif()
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

  # What the layering check needs: the folder, the files and the declared dependencies.
  file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY SKYVEXER_LIBRARIES ${target})
  set_property(GLOBAL PROPERTY SKYVEXER_FOLDER_${target} "${_folder}")
  set_property(GLOBAL PROPERTY SKYVEXER_FILES_${target} "${_src};${_headers}")
  set_property(GLOBAL PROPERTY SKYVEXER_DEPS_${target} "${ARG_DEPS}")
  set_property(GLOBAL PROPERTY SKYVEXER_TESTING_${target} ${ARG_TESTING})
  if(ARG_FILES)
    foreach(_h IN LISTS _headers)
      file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_h})
      set_property(GLOBAL APPEND PROPERTY SKYVEXER_OWNED_HEADERS "${_rel}=${target}")
    endforeach()
  else()
    set_property(GLOBAL PROPERTY SKYVEXER_MAIN_TARGET_${_folder} ${target})
  endif()
endfunction()

# The layer of a folder (see the top of this file).
function(_skyvexer_layer folder out)
  if(folder MATCHES "^host(/|$)")
    set(${out} host PARENT_SCOPE)
  elseif(folder MATCHES "^vuz/Velmora(/|$)" OR folder MATCHES "^(ios-sdk|analytics|net|overlay)(/|$)")
    set(${out} clients PARENT_SCOPE)
  elseif(folder MATCHES "^vuz(/|$)")
    set(${out} engine PARENT_SCOPE)
  elseif(folder MATCHES "^modules(/|$)")
    set(${out} modules PARENT_SCOPE)
  elseif(folder MATCHES "^game(/|$)")
    set(${out} game PARENT_SCOPE)
  elseif(folder MATCHES "^tools(/|$)")
    set(${out} tools PARENT_SCOPE)
  else()
    set(${out} app PARENT_SCOPE)
  endif()
endfunction()

set(_SKYVEXER_MAY_USE_host host)
set(_SKYVEXER_MAY_USE_engine host engine)
set(_SKYVEXER_MAY_USE_modules host engine modules)
set(_SKYVEXER_MAY_USE_game host engine modules game)
set(_SKYVEXER_MAY_USE_clients host engine clients)
set(_SKYVEXER_MAY_USE_tools host engine tools)
set(_SKYVEXER_MAY_USE_app host engine modules game clients tools app)

# Every library target of the repository a target stands on, directly or not.
function(_skyvexer_closure target out)
  get_property(_libs GLOBAL PROPERTY SKYVEXER_LIBRARIES)
  set(_seen "")
  get_property(_todo GLOBAL PROPERTY SKYVEXER_DEPS_${target})
  while(_todo)
    list(POP_FRONT _todo _t)
    if(NOT _t IN_LIST _libs OR _t IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_t})
    get_property(_more GLOBAL PROPERTY SKYVEXER_DEPS_${_t})
    list(APPEND _todo ${_more})
  endwhile()
  set(${out} "${_seen}" PARENT_SCOPE)
endfunction()

# The library targets of the repository a target links, however they were added (its DEPS or a
# target_link_libraries of its own), private ones included.
function(_skyvexer_links target out)
  get_property(_libs GLOBAL PROPERTY SKYVEXER_LIBRARIES)
  get_target_property(_type ${target} TYPE)
  set(_all "")
  if(NOT _type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(_linked ${target} LINK_LIBRARIES)
    if(_linked)
      list(APPEND _all ${_linked})
    endif()
  endif()
  get_target_property(_interface ${target} INTERFACE_LINK_LIBRARIES)
  if(_interface)
    list(APPEND _all ${_interface})
  endif()
  set(_found "")
  foreach(_e IN LISTS _all)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _e "${_e}")
    if(_e IN_LIST _libs AND NOT _e IN_LIST _found)
      list(APPEND _found ${_e})
    endif()
  endforeach()
  set(${out} "${_found}" PARENT_SCOPE)
endfunction()

# Runs once, after every folder has been added: checks the DEPS against the layers and for
# cycles, and adds the include check to every library target.
function(skyvexer_check_layering)
  get_property(_libs GLOBAL PROPERTY SKYVEXER_LIBRARIES)
  get_property(_owned GLOBAL PROPERTY SKYVEXER_OWNED_HEADERS)
  set(_errors "")
  # A library linked outside DEPS is refused, so that the DEPS are the whole graph the checks
  # below walk.
  foreach(_t IN LISTS _libs)
    get_property(_deps GLOBAL PROPERTY SKYVEXER_DEPS_${_t})
    _skyvexer_links(${_t} _links)
    foreach(_l IN LISTS _links)
      if(NOT _l IN_LIST _deps)
        string(APPEND _errors "  ${_t} links ${_l}, which is not among its DEPS\n")
        set_property(GLOBAL APPEND PROPERTY SKYVEXER_DEPS_${_t} ${_l})
      endif()
    endforeach()
  endforeach()
  # Folders that hold a library target's files, for telling a folder from the one nested in it.
  set(_mainFolders "")
  foreach(_t IN LISTS _libs)
    get_property(_folder GLOBAL PROPERTY SKYVEXER_FOLDER_${_t})
    get_property(_main GLOBAL PROPERTY SKYVEXER_MAIN_TARGET_${_folder})
    if(_main STREQUAL _t)
      list(APPEND _mainFolders ${_folder})
    endif()
  endforeach()
  foreach(_t IN LISTS _libs)
    get_property(_folder GLOBAL PROPERTY SKYVEXER_FOLDER_${_t})
    _skyvexer_layer("${_folder}" _layer)
    get_property(_deps GLOBAL PROPERTY SKYVEXER_DEPS_${_t})
    foreach(_d IN LISTS _deps)
      if(NOT _d IN_LIST _libs)
        continue()
      endif()
      get_property(_dfolder GLOBAL PROPERTY SKYVEXER_FOLDER_${_d})
      _skyvexer_layer("${_dfolder}" _dlayer)
      if(NOT _dlayer IN_LIST _SKYVEXER_MAY_USE_${_layer})
        string(APPEND _errors "  ${_t} (${_layer}, ${_folder}) may not depend on ${_d} (${_dlayer}, ${_dfolder})\n")
      endif()
    endforeach()
    _skyvexer_closure(${_t} _closure)
    if(_t IN_LIST _closure)
      string(APPEND _errors "  ${_t} depends on itself through its DEPS (a cycle)\n")
    endif()
    get_property(_testing GLOBAL PROPERTY SKYVEXER_TESTING_${_t})
    if(NOT _testing)
      foreach(_d IN LISTS _closure)
        get_property(_dtesting GLOBAL PROPERTY SKYVEXER_TESTING_${_d})
        if(_dtesting)
          string(APPEND _errors "  ${_t} depends on ${_d}, a library that only tests may link\n")
        endif()
      endforeach()
    endif()

    # The folders this target's files may include, and the headers of a folder's second target.
    set(_allowed "${_folder}")
    set(_allowedHeaders "")
    foreach(_d IN LISTS _closure)
      get_property(_dfolder GLOBAL PROPERTY SKYVEXER_FOLDER_${_d})
      get_property(_main GLOBAL PROPERTY SKYVEXER_MAIN_TARGET_${_dfolder})
      if(_main STREQUAL _d)
        list(APPEND _allowed ${_dfolder})
      endif()
    endforeach()
    set(_refused "")
    foreach(_pair IN LISTS _owned)
      string(REPLACE "=" ";" _kv "${_pair}")
      list(GET _kv 0 _header)
      list(GET _kv 1 _owner)
      if(_owner STREQUAL _t OR _owner IN_LIST _closure)
        list(APPEND _allowedHeaders ${_header})
      else()
        list(APPEND _refused ${_header})
      endif()
    endforeach()
    # The folders of the other targets, so that a folder nested in an allowed one (net/service
    # in net) is not allowed with it.
    set(_refusedFolders "")
    foreach(_f IN LISTS _mainFolders)
      if(NOT _f IN_LIST _allowed)
        list(APPEND _refusedFolders ${_f})
      endif()
    endforeach()
    get_property(_files GLOBAL PROPERTY SKYVEXER_FILES_${_t})
    set(_config ${CMAKE_BINARY_DIR}/layering/${_t}.cmake)
    # Rewritten only when it changes, so a new configuration does not re-run every check.
    file(WRITE ${_config}.new
         "set(TARGET \"${_t}\")\nset(FILES \"${_files}\")\nset(ALLOWED \"${_allowed}\")\n"
         "set(REFUSED_FOLDERS \"${_refusedFolders}\")\n"
         "set(ALLOWED_HEADERS \"${_allowedHeaders}\")\nset(REFUSED_HEADERS \"${_refused}\")\n")
    configure_file(${_config}.new ${_config} COPYONLY)
    set(_stamp ${CMAKE_BINARY_DIR}/layering/${_t}.stamp)
    add_custom_command(
      OUTPUT ${_stamp}
      COMMAND ${CMAKE_COMMAND} -DCONFIG=${_config} -DSTAMP=${_stamp} -P
              ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
      DEPENDS ${_files} ${_config} ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
      COMMENT "Checking the includes of ${_t} against its dependencies"
      VERBATIM)
    add_custom_target(${_t}_includes DEPENDS ${_stamp})
    add_dependencies(${_t} ${_t}_includes)
  endforeach()
  if(_errors)
    message(FATAL_ERROR "The library targets break the layering:\n${_errors}")
  endif()
endfunction()

# The launcher every test program runs through (tests/support/RunInEmptyFolder.cpp), and the
# folder under which it makes each run's own working folder.
set(SKYVEXER_TEST_LAUNCHER ${CMAKE_BINARY_DIR}/tests/skyvexer_run_in_empty_folder)
set(SKYVEXER_TEST_RUNS ${CMAKE_BINARY_DIR}/tests/runs)

# The suites' own test bodies are compiled without the optimiser in a debug build: the optimiser
# takes most of the build's time over their long test functions, which run once each. What does
# work for them (the code under test, the test support and the loopback peers) keeps the build's
# flags.
set(SKYVEXER_TEST_CODE_OPTIONS $<$<CONFIG:Debug>:-O0>)

# skyvexer_run_in_empty_folder(<target>)
#   Every run of the test program <target> by ctest (the discovery of its tests, each test, a
#   test added with add_test(COMMAND <target>)) goes through the launcher: a fresh empty working
#   folder per run, the run failed when the program leaves anything there, the folder removed.
#   Call it before gtest_discover_tests, which reads the launcher when it is called.
function(skyvexer_run_in_empty_folder target)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${SKYVEXER_TEST_LAUNCHER};${SKYVEXER_TEST_RUNS}")
  add_dependencies(${target} skyvexer_run_in_empty_folder)
endfunction()

# skyvexer_test(<name> LIBS <targets>... [LABELS <labels>...] [SOURCES <files>...]
#               [TEST_FILTER <gtest filter>])
#   One GoogleTest executable per test folder; every *Test.cpp in the folder is part of it
#   unless SOURCES is given. Tests are discovered at test time and carry the labels given
#   (default: unit); with TEST_FILTER only the tests it selects (the suite discovers the others
#   itself, with properties of their own). Every suite may use the GL recorder. Each test runs
#   from an empty folder of its own (skyvexer_run_in_empty_folder).
function(skyvexer_test name)
  cmake_parse_arguments(ARG "" "TEST_FILTER" "LIBS;LABELS;SOURCES" ${ARGN})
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
  target_compile_options(${name} PRIVATE ${SKYVEXER_TEST_CODE_OPTIONS})
  if(TARGET skyvexer_test_pch)
    target_precompile_headers(${name} REUSE_FROM skyvexer_test_pch)
  endif()
  if(TARGET host_gl_recorder)
    target_link_libraries(${name} PRIVATE host_gl_recorder)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # A list value has to reach the test properties as one argument.
  string(REPLACE ";" "\\;" _labels "${ARG_LABELS}")
  skyvexer_run_in_empty_folder(${name})
  set(_filter "")
  if(ARG_TEST_FILTER)
    set(_filter TEST_FILTER "${ARG_TEST_FILTER}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    ${_filter}
    PROPERTIES LABELS "${_labels}")
endfunction()

# skyvexer_preloaded(<target> <source>): a library the end-to-end tests and benchmarks preload into
# the program (LD_PRELOAD) to give it the faults of a disk or a network. Built without the
# sanitizers, whose runtime the program brings; it finds the next definition of what it wraps with
# dlsym. Made once, whichever folder asks first.
function(skyvexer_preloaded target source)
  if(TARGET ${target})
    return()
  endif()
  add_library(${target} MODULE ${source})
  target_compile_options(${target} PRIVATE -fno-sanitize=all)
  target_link_options(${target} PRIVATE -fno-sanitize=all)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
