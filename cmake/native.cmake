# Native (Linux) build: the platform-free logic under AddressSanitizer and
# UndefinedBehaviorSanitizer, its unit tests, and the fuzz targets (clang only).
option(KVO_SANITIZE "Build the native logic and tests with ASan and UBSan" ON)
option(KVO_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

set(KVO_SAN_FLAGS)
if(KVO_SANITIZE)
  set(KVO_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
endif()

add_library(kvocore STATIC ${KVO_CORE_SOURCES})
target_include_directories(kvocore PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
target_compile_options(kvocore PRIVATE ${KVO_WARNINGS} ${KVO_LIBRARY_FLAGS} ${KVO_SAN_FLAGS})
target_link_options(kvocore INTERFACE ${KVO_SAN_FLAGS})
# The library's internal invariants (KVO_ASSERT) are checked where the sanitizers run; the
# DLL never evaluates them.
if(KVO_SANITIZE)
  target_compile_definitions(kvocore PUBLIC KVO_CHECK_INVARIANTS)
endif()

file(GLOB KVO_UNIT_SOURCES CONFIGURE_DEPENDS tests/unit/*.cpp)
if(KVO_UNIT_SOURCES)
  add_executable(unit_tests ${KVO_UNIT_SOURCES})
  target_compile_options(unit_tests PRIVATE ${KVO_WARNINGS} ${KVO_SAN_FLAGS})
  target_include_directories(unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  target_link_libraries(unit_tests PRIVATE kvocore GTest::gtest_main)
  add_test(NAME unit_tests COMMAND unit_tests)
endif()

# The public header as hosts use it: compiled as C, with every export's name macro, and with
# every versioned name following the version numbers.
add_executable(header_names_test tests/build/header_names.c)
target_include_directories(header_names_test PRIVATE ${CMAKE_SOURCE_DIR}/include)
target_compile_options(header_names_test PRIVATE ${KVO_WARNINGS} -pedantic -Werror)
add_test(NAME header_names_test COMMAND header_names_test)
add_test(NAME header_version_names
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/build/version_names.sh ${CMAKE_C_COMPILER}
                 ${CMAKE_SOURCE_DIR}/include/kvodebug.h)

if(KVO_FUZZ)
  # Built as fuzzing builds are, at -O1 (at -O0 a run of the debug adapter's target, JSON
  # code throughout, took five times as long), and without counting the coverage of the
  # functions tests/fuzz/coverage_ignorelist.txt names.
  set(KVO_FUZZ_FLAGS -O1
      -fsanitize-coverage-ignorelist=${CMAKE_SOURCE_DIR}/tests/fuzz/coverage_ignorelist.txt)
  # Coverage feedback from the library itself, not only from the fuzz targets.
  target_compile_options(kvocore PRIVATE -fsanitize=fuzzer-no-link ${KVO_FUZZ_FLAGS})
  file(GLOB KVO_FUZZ_SOURCES CONFIGURE_DEPENDS tests/fuzz/*.cpp)
  foreach(src ${KVO_FUZZ_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE ${KVO_WARNINGS} -fsanitize=fuzzer ${KVO_SAN_FLAGS}
                                           ${KVO_FUZZ_FLAGS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE kvocore)
  endforeach()
endif()

file(GLOB KVO_NATIVE_BENCH CONFIGURE_DEPENDS bench/native/*.cpp)
foreach(src ${KVO_NATIVE_BENCH})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE kvocore)
endforeach()

if(EXISTS ${CMAKE_SOURCE_DIR}/tools/native.cmake)
  include(${CMAKE_SOURCE_DIR}/tools/native.cmake)
endif()
