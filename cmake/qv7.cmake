# Build helpers shared by every directory.
#
# Sources of the main program's subsystems are gathered by glob into the one library qv7_app, so a
# new component is a new file and nothing else. A file that a small shared library (utils, the
# serialiser, the schema, ...) owns is claimed with qv7_shared_library() and left out of qv7_app,
# which links that library instead.

set_property(GLOBAL PROPERTY QV7_CLAIMED_SOURCES "")
set_property(GLOBAL PROPERTY QV7_APP_LIBS "")

# qv7_shared_library(NAME SOURCES a.cpp b.cpp LIBS x y): a library the tools may link on their own.
function(qv7_shared_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  foreach(src ${ARG_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY QV7_CLAIMED_SOURCES ${abs})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QV7_APP_LIBS ${name})
endfunction()

# qv7_app_libs(x y ...): external libraries the main program's subsystems need.
function(qv7_app_libs)
  set_property(GLOBAL APPEND PROPERTY QV7_APP_LIBS ${ARGN})
endfunction()

# qv7_program(NAME SOURCES ... LIBS ...): one deliverable in build/bin.
function(qv7_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()
