# Helpers shared by the subsystem folders.

# mavrin_subsystem(NAME SOURCES... [DEPS deps...]): one static library per src/ folder.
function(mavrin_subsystem name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(mavrin_${name} STATIC ${ARG_SOURCES})
  target_include_directories(mavrin_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(ARG_DEPS)
    target_link_libraries(mavrin_${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# mavrin_headers(NAME HEADERS... [DEPS deps...]): plain headers other layers may
# read without linking the folder's library (a shared record or layout).
function(mavrin_headers name)
  cmake_parse_arguments(ARG "" "" "HEADERS;DEPS" ${ARGN})
  add_library(mavrin_${name} INTERFACE)
  target_include_directories(mavrin_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
  if(ARG_DEPS)
    target_link_libraries(mavrin_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
