# Helper functions shared by every folder of the build.

set(ORVEL_WIDL i686-w64-mingw32-widl)
set(ORVEL_WINE_INCLUDE /usr/include/wine/wine/windows)
set(ORVEL_WINE_LIBDIR /usr/lib/i386-linux-gnu/wine/i386-windows)
set(ORVEL_WINE_RUN ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh)

# orvel_typelib(<name> <idl>): compiles an IDL file into <name>.tlb (when it has a library
# block), <name>_h.h (header) and <name>_i.c (GUID definitions) in the current binary
# folder. Sets <name>_TLB (with a library block), <name>_HEADER and <name>_IID_SOURCE in
# the caller's scope; the target <name>_typelib carries the library's path as its
# property TYPELIB_FILE for other folders.
function(orvel_typelib name idl)
  get_filename_component(idl_abs ${idl} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  # widl writes a type library only for an IDL with a library block; an output that is
  # never written would rerun the step, and everything after it, at every build.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${idl_abs})
  file(STRINGS ${idl_abs} library_lines REGEX "^[ \t]*library[ \t]")
  set(outputs ${out}/${name}_h.h ${out}/${name}_i.c)
  set(tlb_args)
  if(library_lines)
    list(PREPEND outputs ${out}/${name}.tlb)
    set(tlb_args -t -T ${out}/${name}.tlb)
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${ORVEL_WIDL} -m32 ${tlb_args} -h -u
            -I${ORVEL_WINE_INCLUDE} -L ${ORVEL_WINE_LIBDIR}
            -H ${out}/${name}_h.h -U ${out}/${name}_i.c
            ${idl_abs}
    DEPENDS ${idl_abs}
    COMMENT "widl ${name}"
    VERBATIM)
  add_custom_target(${name}_typelib DEPENDS ${outputs})
  if(library_lines)
    set_target_properties(${name}_typelib PROPERTIES TYPELIB_FILE ${out}/${name}.tlb)
    set(${name}_TLB ${out}/${name}.tlb PARENT_SCOPE)
  endif()
  set_source_files_properties(${out}/${name}_i.c PROPERTIES GENERATED TRUE)
  set(${name}_HEADER ${out}/${name}_h.h PARENT_SCOPE)
  set(${name}_IID_SOURCE ${out}/${name}_i.c PARENT_SCOPE)
endfunction()

# orvel_add_gtest(<target> SOURCES ... LIBS ... [RESOURCE_LOCK lock] [PREFIX dir] [LABELS ...]):
# a GoogleTest executable; every TEST becomes its own CTest entry (own process, so a
# process-wide factory starts fresh for each one).
function(orvel_add_gtest target)
  cmake_parse_arguments(T "" "RESOURCE_LOCK;PREFIX" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE orvel_testmain ${T_LIBS} GTest::gtest)
  gtest_add_tests(TARGET ${target} TEST_LIST added WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # A test that skips itself (a platform gap) is reported as skipped, not passed.
  set_tests_properties(${added} PROPERTIES TIMEOUT 120 LABELS "unit;${T_LABELS}"
                       SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(T_RESOURCE_LOCK)
    set_tests_properties(${added} PROPERTIES RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_PREFIX)
    set_tests_properties(${added} PROPERTIES ENVIRONMENT "ORVEL_WINEPREFIX=${T_PREFIX}")
  endif()
endfunction()

# orvel_built_files(<target> <MACRO> <built target> ...): compile definitions of <target>
# naming files of the build by $<TARGET_FILE:...> (Linux paths: a test turns one into
# the path its process sees with testsupport::BuiltFile), each built before <target>.
function(orvel_built_files target)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs macro built)
    target_compile_definitions(${target} PRIVATE ${macro}="$<TARGET_FILE:${built}>")
    if(NOT built STREQUAL target)
      add_dependencies(${target} ${built})
    endif()
  endwhile()
endfunction()

# orvel_com_dll(<name> LIBS ...): the in-process COM server <name>.dll of the current folder
# from <name>.cpp, <name>.def (exports with ordinals) and <name>.rc (TYPELIB 1 "<name>.tlb",
# the type library made by orvel_typelib(<name> ...) before).
function(orvel_com_dll name)
  cmake_parse_arguments(D "" "" "LIBS" ${ARGN})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${name}.rc ${rc} COPYONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${name}.tlb)
  add_library(${name} SHARED ${name}.cpp ${name}.def ${rc})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME "${name}")
  target_link_libraries(${name} PRIVATE ${D_LIBS})
  target_link_options(${name} PRIVATE -Wl,--enable-stdcall-fixup)
  add_dependencies(${name} ${name}_typelib)
endfunction()

# orvel_add_subdirectories(): adds every subfolder of the current folder that has a
# CMakeLists.txt (components, tools, benchmarks and test suites each live in one).
function(orvel_add_subdirectories)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${dirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
