# The program's memory allocator. Display lines are allocated on the connection's thread and
# freed on the windows' threads; glibc's allocator serves that pattern poorly (the connection
# thread's cache of freed blocks stays empty and both sides meet on one arena's lock), so the
# program and its benchmarks link jemalloc, whose per-thread caches and arenas are made for it.
# Sanitized builds keep the sanitizers' own allocator. ORVELLAN_ALLOCATOR=system keeps glibc's.
include_guard(GLOBAL)

set(ORVELLAN_ALLOCATOR "jemalloc" CACHE STRING "Memory allocator of the program: jemalloc or system")
set_property(CACHE ORVELLAN_ALLOCATOR PROPERTY STRINGS jemalloc system)

set(orvellan_allocator_target)
if(ORVELLAN_ALLOCATOR STREQUAL "jemalloc" AND NOT ORVELLAN_ASAN AND NOT ORVELLAN_TSAN)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
  set(orvellan_allocator_target PkgConfig::JEMALLOC)
elseif(NOT ORVELLAN_ALLOCATOR STREQUAL "jemalloc" AND NOT ORVELLAN_ALLOCATOR STREQUAL "system")
  message(FATAL_ERROR "ORVELLAN_ALLOCATOR must be jemalloc or system, not ${ORVELLAN_ALLOCATOR}")
endif()

# Links an executable with the chosen allocator, which then serves the whole process, and with
# the program's settings for it.
function(orvellan_link_allocator target)
  if(orvellan_allocator_target)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/app/JemallocSettings.cpp)
    target_link_libraries(${target} PRIVATE ${orvellan_allocator_target})
    # For the code that reads the allocator's own statistics (the benchmarks' heap figures).
    target_compile_definitions(${target} PRIVATE ORVELLAN_JEMALLOC=1)
  endif()
endfunction()
