# qv7_app: every source of the main program's subsystems that no shared library claims, gathered by
# glob so that a new component is only a new file. The program QV7 is core/main.cpp on top of it.
file(GLOB_RECURSE QV7_APP_CANDIDATES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/core/*.cpp ${CMAKE_SOURCE_DIR}/protobuf/*.cpp ${CMAKE_SOURCE_DIR}/frontend/*.cpp
  ${CMAKE_SOURCE_DIR}/measure/*.cpp ${CMAKE_SOURCE_DIR}/records/*.cpp ${CMAKE_SOURCE_DIR}/gui/*.cpp
  ${CMAKE_SOURCE_DIR}/remote/*.cpp ${CMAKE_SOURCE_DIR}/player/*.cpp)
get_property(claimed GLOBAL PROPERTY QV7_CLAIMED_SOURCES)
get_property(app_libs GLOBAL PROPERTY QV7_APP_LIBS)
set(QV7_APP_SOURCES "")
foreach(src ${QV7_APP_CANDIDATES})
  if(NOT src IN_LIST claimed AND NOT src STREQUAL "${CMAKE_SOURCE_DIR}/core/main.cpp")
    list(APPEND QV7_APP_SOURCES ${src})
  endif()
endforeach()
if(QV7_APP_SOURCES)
  add_library(qv7_app STATIC ${QV7_APP_SOURCES})
  target_link_libraries(qv7_app PUBLIC ${app_libs} qv7_platform Threads::Threads m)
else()
  add_library(qv7_app INTERFACE)
  target_link_libraries(qv7_app INTERFACE ${app_libs} qv7_platform Threads::Threads m)
endif()
qv7_program(QV7 SOURCES ${CMAKE_SOURCE_DIR}/core/main.cpp LIBS qv7_app)
