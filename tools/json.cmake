# nlohmann-json (Debian's nlohmann-json3-dev, header-only) for the debug adapter. The cross
# compiler must not search the host's /usr/include, so the headers are copied into the
# build tree and only that copy is put on the include path.
find_path(KVO_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH)
if(NOT KVO_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev (scripts/setup.sh)")
endif()
set(KVO_JSON_COPY ${CMAKE_BINARY_DIR}/json-include)
file(COPY ${KVO_JSON_INCLUDE}/nlohmann DESTINATION ${KVO_JSON_COPY})
