# Build helpers shared by every directory: the floors and the libraries and programs built on them.
#
# The tree is built as floors (cmake/floors.txt, from the ground up). Each folder is one library (or
# a few small parts of one, for the tools that need only a part), and each library is compiled with
# the include roots of its own floor and of the libraries it links, nothing else: an include that
# runs from a lower floor to a higher one does not find its header, and a link to a higher floor
# stops the configuration (qv7_check_links). cmake/check_floors.py checks the includes of every file besides (ctest
# runs it as the test "floors").

file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/floors.txt QV7_FLOORS REGEX "^[a-z]")

# qv7_floor_root(FOLDER OUT): a directory of the build tree in which only FOLDER (a floor, or one
# tool's folder such as tools/meterlink) is reachable, as FOLDER/...: the include root of its code.
function(qv7_floor_root folder out)
  string(REPLACE "/" "-" slot ${folder})
  set(root ${CMAKE_BINARY_DIR}/include/${slot})
  if(NOT EXISTS ${root}/${folder})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# The floor of a folder: its first path component (tools/NAME is the floor tools).
function(qv7_floor_of folder out)
  string(REGEX REPLACE "/.*" "" floor ${folder})
  list(FIND QV7_FLOORS ${floor} rank)
  if(rank LESS 0)
    message(FATAL_ERROR "${folder} is on no floor of cmake/floors.txt")
  endif()
  set(${out} ${floor} PARENT_SCOPE)
endfunction()

# Notes the floor and the links of a target of the tree, for qv7_check_links.
function(qv7_note_target target floor)
  set_target_properties(${target} PROPERTIES QV7_FLOOR ${floor} QV7_LINKS "${ARGN}")
  set_property(GLOBAL APPEND PROPERTY QV7_TARGETS ${target})
endfunction()

# Stops the configuration when a target of the tree links a library of a higher floor. Called once,
# after every folder has made its targets.
function(qv7_check_links)
  get_property(targets GLOBAL PROPERTY QV7_TARGETS)
  foreach(target ${targets})
    get_target_property(floor ${target} QV7_FLOOR)
    get_target_property(links ${target} QV7_LINKS)
    list(FIND QV7_FLOORS ${floor} own)
    foreach(lib ${links})
      if(TARGET ${lib})
        get_target_property(lib_floor ${lib} QV7_FLOOR)
        if(lib_floor)
          list(FIND QV7_FLOORS ${lib_floor} rank)
          if(rank GREATER own)
            message(FATAL_ERROR "${target} (floor ${floor}) links ${lib} of the higher floor ${lib_floor}")
          endif()
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# qv7_folder_sources(OUT [EXCLUDE a.cpp ...]): the .cpp files of the current folder (not of its
# subfolders) but the excluded ones, which a part of the folder's library owns.
function(qv7_folder_sources out)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(name ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# qv7_library(NAME FOLDER f SOURCES ... LIBS ... [PRIVATE_ROOT]): a static library of the folder f
# that links LIBS (lower floors, parts of its own folder, outside libraries) for itself and for
# whoever links it. PRIVATE_ROOT keeps the folder's include root to the library itself.
function(qv7_library name)
  cmake_parse_arguments(ARG "PRIVATE_ROOT" "FOLDER" "SOURCES;LIBS" ${ARGN})
  qv7_floor_of(${ARG_FOLDER} floor)
  qv7_floor_root(${ARG_FOLDER} root)
  add_library(${name} STATIC ${ARG_SOURCES})
  qv7_note_target(${name} ${floor} ${ARG_LIBS})
  if(ARG_PRIVATE_ROOT)
    target_include_directories(${name} PRIVATE ${root})
  else()
    target_include_directories(${name} PUBLIC ${root})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# qv7_headers(NAME FOLDER f [LIBS ...]): the include root of folder f for whoever links NAME.
function(qv7_headers name)
  cmake_parse_arguments(ARG "" "FOLDER" "LIBS" ${ARGN})
  qv7_floor_of(${ARG_FOLDER} floor)
  qv7_floor_root(${ARG_FOLDER} root)
  add_library(${name} INTERFACE)
  qv7_note_target(${name} ${floor} ${ARG_LIBS})
  target_include_directories(${name} INTERFACE ${root})
  target_link_libraries(${name} INTERFACE ${ARG_LIBS})
endfunction()

# qv7_program(NAME FOLDER f SOURCES ... LIBS ...): one deliverable in build/bin, built in folder f.
function(qv7_program name)
  cmake_parse_arguments(ARG "" "FOLDER" "SOURCES;LIBS" ${ARGN})
  qv7_floor_of(${ARG_FOLDER} floor)
  qv7_floor_root(${ARG_FOLDER} root)
  add_executable(${name} ${ARG_SOURCES})
  qv7_note_target(${name} ${floor} ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${root})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()
