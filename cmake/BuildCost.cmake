# What keeps the build cheap, applied to every target once all folders have
# declared theirs (lw_apply_build_cost at the end of the top-level list), so
# that no folder's list has to know about it.
#
# - Debug information where it serves: a test or benchmark program, and JUCE,
#   get line tables only (-g1: backtraces and sanitizer reports still name file
#   and line); full debug information, the largest part of compiling and
#   linking, stays on our own libraries and the application, or goes too with
#   LUMAWEAVE_FULL_DEBUG_INFO=OFF (CI, where nobody attaches a debugger).
# - JUCE's headers, and GoogleTest's for the tests, parsed once into a
#   precompiled header that every target linking JUCE reuses.
# - lld links where it is installed (scripts/setup.sh installs it): several
#   times faster than the default linker on the tests' large programs.
# - The tests' own sources at -O1 (see lw_test_optimisation).

option(LUMAWEAVE_FULL_DEBUG_INFO "Full debug information for our own libraries and the application" ON)

find_program(LW_LLD ld.lld)
if(LW_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Every target declared in <dir> and below.
function(lw_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    lw_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The targets of this project that <target> links, directly or through others,
# itself included.
function(lw_link_closure target out)
  set(seen)
  set(todo ${target})
  list(LENGTH todo left)
  while(left GREATER 0)
    list(POP_FRONT todo t)
    list(LENGTH todo left)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${t} INTERFACE_LINK_LIBRARIES)
    foreach(link ${links} ${interface_links})
      # target_link_libraries of a target declared in another folder records
      # "::@(directory-id);name;::@" around the name.
      if(link AND NOT link MATCHES "^::@")
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        list(APPEND todo ${link})
        list(LENGTH todo left)
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Whether anything in <closure> compiles with options of its own that a shared
# precompiled header would not match (the readers built with the sanitizers).
function(lw_own_sanitizer closure out)
  set(found FALSE)
  foreach(t ${closure})
    get_target_property(options ${t} COMPILE_OPTIONS)
    get_target_property(interface_options ${t} INTERFACE_COMPILE_OPTIONS)
    if("${options};${interface_options}" MATCHES "-fsanitize")
      set(found TRUE)
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# A target that only carries a precompiled header for others to reuse: <kind>
# is "product" (for libraries) or "test" (for programs), which decides the
# debug information and the kind of position-independent code it is built
# with, both of which its users must share.
function(lw_header_carrier name kind)
  set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
  file(WRITE ${source} "")
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE juce_static lw_warnings)
  target_precompile_headers(${name} PRIVATE
    <juce_gui_basics/juce_gui_basics.h> <juce_gui_extra/juce_gui_extra.h> <juce_osc/juce_osc.h>)
  if(kind STREQUAL "test")
    # GoogleTest's definitions come with its targets.
    find_package(GTest REQUIRED)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE -fPIE)
  endif()
  lw_debug_info(${name} ${kind})
  if(kind STREQUAL "test")
    lw_test_optimisation(${name})
  endif()
endfunction()

function(lw_debug_info target kind)
  if(kind STREQUAL "test" OR NOT LUMAWEAVE_FULL_DEBUG_INFO)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  endif()
endfunction()

# The tests' own code at -O1: what they check runs in our libraries, built as
# shipped, and their sources (fixtures, tables, GoogleTest's templates)
# compile a third faster. Benchmarks keep -O2: their raw programs are
# measured against the engine.
function(lw_test_optimisation target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
endfunction()

function(lw_apply_build_cost)
  lw_header_carrier(lw_product_headers product)
  lw_header_carrier(lw_test_headers test)
  lw_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR t MATCHES "^lw_(product|test)_headers$")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    if(t STREQUAL "juce_static" OR dir MATCHES "^${PROJECT_SOURCE_DIR}/(tests|bench)(/|$)")
      set(kind test)
    else()
      set(kind product)
    endif()
    lw_debug_info(${t} ${kind})
    if(dir MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)")
      lw_test_optimisation(${t})
    endif()

    # Product programs (the application's one source), test libraries and
    # benchmarks are too few sources to repay a header of their own kind.
    if(kind STREQUAL "test" AND NOT (type STREQUAL "EXECUTABLE" AND dir MATCHES "^${PROJECT_SOURCE_DIR}/tests/")
       OR kind STREQUAL "product" AND type STREQUAL "EXECUTABLE")
      continue()
    endif()
    lw_link_closure(${t} closure)
    lw_own_sanitizer("${closure}" sanitized)
    if(t STREQUAL "juce_static" OR NOT "juce_static" IN_LIST closure OR sanitized)
      continue()
    endif()
    target_precompile_headers(${t} REUSE_FROM lw_${kind}_headers)
    # A source that sets JUCE's own options before including it needs its own parse.
    get_target_property(sources ${t} SOURCES)
    foreach(source ${sources})
      if(NOT IS_ABSOLUTE ${source})
        set(source ${dir}/${source})
      endif()
      if(source MATCHES "\\.cpp$")
        file(STRINGS ${source} configures REGEX "^#define JUCE_" LIMIT_COUNT 1)
        if(configures)
          set_source_files_properties(${source} DIRECTORY ${dir} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
