# Cross build for 32-bit Windows: the plug-in kvodebug.ovx, its tests run under Wine,
# and the programs beside it.
enable_language(RC)

set(KVO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix for the test run")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run ${KVO_WINEPREFIX})
# Programs built here link their runtimes statically, so Wine needs no MinGW DLL.
set(KVO_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)
# Everything that runs lies side by side: the plug-in, its second copy, tests and tools.
set(KVO_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${KVO_BIN_DIR})

# No SSE2 for the library as a whole: a 32-bit host may run on a processor without it. The
# per-line breakpoint scan builds its vector form for SSE2 alone and takes it at load when
# the processor has it.

add_library(kvocore STATIC ${KVO_CORE_SOURCES})
target_include_directories(kvocore PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
target_compile_options(kvocore PRIVATE ${KVO_WARNINGS} ${KVO_LIBRARY_FLAGS})

file(GLOB KVO_WIN_SOURCES CONFIGURE_DEPENDS src/boundary/*.cpp src/*/win32/*.cpp)
# The version resource carries the header's version numbers.
configure_file(src/boundary/version.rc.in ${CMAKE_BINARY_DIR}/version.rc @ONLY)
add_library(kvodebug SHARED ${KVO_WIN_SOURCES} src/boundary/kvodebug.def
                            ${CMAKE_BINARY_DIR}/version.rc)
set_target_properties(kvodebug PROPERTIES PREFIX "" OUTPUT_NAME kvodebug SUFFIX .ovx)
target_compile_options(kvodebug PRIVATE ${KVO_WARNINGS} ${KVO_LIBRARY_FLAGS})
target_compile_definitions(kvodebug PRIVATE WIN32_LEAN_AND_MEAN)
target_link_libraries(kvodebug PRIVATE kvocore user32 kernel32)
target_link_options(kvodebug PRIVATE ${KVO_STATIC_RUNTIME} -Wl,--enable-stdcall-fixup)

# Only the vector scan may use SSE2 (no Wine needed: it looks at the objects).
add_test(NAME library_sse2_confined
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/build/sse2_confined.sh ${CMAKE_OBJDUMP}
                 __ZN3kvo22findMatchingSlotVectorERKNS_17DebugChannelBlockEii
                 $<TARGET_FILE:kvocore> "$<FILTER:$<TARGET_OBJECTS:kvodebug>,INCLUDE,\\.obj$>"
         COMMAND_EXPAND_LISTS)
# ... and in every build type, the README's build without one included: there an inline
# helper of the scan is not inlined unless it is made to be.
string(JOIN " " KVO_SSE2_CHECK_FLAGS -std=c++17 -I${CMAKE_SOURCE_DIR}/src
       -I${CMAKE_SOURCE_DIR}/include ${KVO_WARNINGS} ${KVO_LIBRARY_FLAGS} ${CMAKE_CXX_FLAGS})
add_test(NAME library_sse2_confined_every_build_type
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/build/sse2_every_build_type.sh
                 ${CMAKE_CXX_COMPILER} ${CMAKE_OBJDUMP}
                 __ZN3kvo22findMatchingSlotVectorERKNS_17DebugChannelBlockEii
                 ${CMAKE_SOURCE_DIR}/src/channel/breakpoint_table.cpp
                 "${KVO_SSE2_CHECK_FLAGS}"
                 -- none "${CMAKE_CXX_FLAGS_DEBUG}" "${CMAKE_CXX_FLAGS_RELEASE}"
                 "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}" "${CMAKE_CXX_FLAGS_MINSIZEREL}")

# The same DLL under a second file name gives a test program a second, independent module
# state: one copy plays the front-end, the other the debuggee.
add_custom_command(TARGET kvodebug POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kvodebug>
                           ${KVO_BIN_DIR}/kvodebug2.ovx)

# The test copy: the same library with its fault-injection points live and one extra export
# that sets their hook (src/common/fault_point.h). Only tests of races load it.
add_library(kvodebug_faults SHARED ${KVO_WIN_SOURCES} src/boundary/kvodebug.def)
set_target_properties(kvodebug_faults PROPERTIES PREFIX "" OUTPUT_NAME kvodebug_faults SUFFIX .ovx)
target_compile_options(kvodebug_faults PRIVATE ${KVO_WARNINGS} ${KVO_LIBRARY_FLAGS})
target_compile_definitions(kvodebug_faults PRIVATE WIN32_LEAN_AND_MEAN KVO_FAULT_POINTS)
target_link_libraries(kvodebug_faults PRIVATE kvocore user32 kernel32)
target_link_options(kvodebug_faults PRIVATE ${KVO_STATIC_RUNTIME} -Wl,--enable-stdcall-fixup)

# The prefix is made by the build, once (about 15 s): after any build the debug adapter
# answers an editor's first initialize as fast as any later one (editors give up on an
# adapter that has not answered within a few seconds), and so does scripts/kvodbg.
add_custom_command(OUTPUT ${KVO_WINEPREFIX}/.kvo-ready
                   COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-server prepare ${KVO_WINEPREFIX}
                   COMMENT "Setting up the Wine prefix ${KVO_WINEPREFIX} (once)")
add_custom_target(wineprefix ALL DEPENDS ${KVO_WINEPREFIX}/.kvo-ready)

# Keeps one wineserver alive for the whole test run, and the desktop held by a program of
# its own (tests/win/desktop/desktop_holder.cpp), and stops them at the end.
add_executable(desktop_holder tests/win/desktop/desktop_holder.cpp)
target_compile_options(desktop_holder PRIVATE ${KVO_WARNINGS})
target_link_libraries(desktop_holder PRIVATE user32 kernel32)
target_link_options(desktop_holder PRIVATE ${KVO_STATIC_RUNTIME})
add_test(NAME wine_server_start COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-server start
                                        ${KVO_WINEPREFIX} ${KVO_BIN_DIR}/desktop_holder.exe)
add_test(NAME wine_server_stop COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-server stop
                                       ${KVO_WINEPREFIX})
set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine)

# Shared test support: loading the two module states, raw block access, child modes.
file(GLOB KVO_WIN_SUPPORT CONFIGURE_DEPENDS tests/win/support/*.cpp)
add_library(kvo_winsupport STATIC ${KVO_WIN_SUPPORT})
target_include_directories(kvo_winsupport PUBLIC ${CMAKE_SOURCE_DIR}/include
                                                 ${CMAKE_SOURCE_DIR}/tests/win/support
                                                 ${CMAKE_SOURCE_DIR}/tests/common
                                                 ${CMAKE_SOURCE_DIR}/src
                                                 ${CMAKE_SOURCE_DIR}/tools)
target_compile_options(kvo_winsupport PRIVATE ${KVO_WARNINGS})
target_link_libraries(kvo_winsupport PUBLIC GTest::gtest user32 kernel32)

# One test program per file under tests/win; each runs under Wine as one CTest test.
file(GLOB KVO_WIN_TESTS CONFIGURE_DEPENDS tests/win/*.cpp)
foreach(src ${KVO_WIN_TESTS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_compile_options(${name} PRIVATE ${KVO_WARNINGS})
  target_link_libraries(${name} PRIVATE kvo_winsupport kvocore)
  target_link_options(${name} PRIVATE ${KVO_STATIC_RUNTIME})
  add_dependencies(${name} kvodebug kvodebug_faults)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${KVO_BIN_DIR})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)
endforeach()
# Hundreds of launches and channel cycles: slow on a loaded machine, never hung.
if(TEST handle_count_test)
  set_tests_properties(handle_count_test PROPERTIES TIMEOUT 600)
endif()

foreach(dir tools bench)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endforeach()
