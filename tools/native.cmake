# Native build of the reference programs' platform-free logic (the script interpreter, the
# debugger's command parser) and its unit tests, under the same sanitizers as the library.
include(${CMAKE_SOURCE_DIR}/tools/json.cmake)
file(GLOB_RECURSE KVO_TOOLS_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/common/*.cpp
     ${CMAKE_SOURCE_DIR}/tools/kvorun/*.cpp ${CMAKE_SOURCE_DIR}/tools/kvodbg/*.cpp)
# The Win32 layer of each part (kvodbg/<part>/win32/, kvorun/win32/) builds for Windows only.
list(FILTER KVO_TOOLS_CORE_SOURCES EXCLUDE REGEX "/win32/")
# With the plug-in's rule for names that reach a device, compiled from its own source.
add_library(kvotools STATIC ${KVO_TOOLS_CORE_SOURCES}
                            ${CMAKE_SOURCE_DIR}/src/instrument/device_name.cpp)
target_include_directories(kvotools PUBLIC ${CMAKE_SOURCE_DIR}/tools ${CMAKE_SOURCE_DIR}/include
                                    ${CMAKE_SOURCE_DIR}/src)
target_include_directories(kvotools SYSTEM PUBLIC ${KVO_JSON_COPY})
target_compile_options(kvotools PRIVATE ${KVO_WARNINGS} ${KVO_SAN_FLAGS})
target_link_options(kvotools INTERFACE ${KVO_SAN_FLAGS})

# One binary for the unit tests of every part (tests/<part>/unit/).
file(GLOB KVO_TOOLS_UNIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/tests/*/unit/*.cpp)
if(KVO_TOOLS_UNIT_SOURCES)
  add_executable(tools_unit_tests ${KVO_TOOLS_UNIT_SOURCES})
  target_compile_options(tools_unit_tests PRIVATE ${KVO_WARNINGS} ${KVO_SAN_FLAGS})
  # Their shared support, as "support/....h".
  target_include_directories(tools_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/tests)
  # kvocore gives the tests the real rewriter, whose output the interpreter must run.
  target_link_libraries(tools_unit_tests PRIVATE kvotools kvocore GTest::gtest_main)
  add_test(NAME tools_unit_tests COMMAND tools_unit_tests)
endif()

if(KVO_FUZZ)
  # Coverage feedback from the interpreter, the command parser and the debug adapter too;
  # every fuzz target may use them (tests/fuzz/fuzz_kvorun.cpp, fuzz_kvodbg_commands.cpp,
  # fuzz_dap.cpp).
  target_compile_options(kvotools PRIVATE -fsanitize=fuzzer-no-link ${KVO_FUZZ_FLAGS})
  foreach(src ${KVO_FUZZ_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    target_link_libraries(${name} PRIVATE kvotools)
    # The tools' test support (the adapter's scripted backend) for the targets that use it.
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tools/tests)
  endforeach()
endif()
