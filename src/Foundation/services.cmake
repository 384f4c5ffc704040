# Logging facade, notifications, user defaults, JSON, paths, build keys, strings, container, I/O wrappers, the heap's return, resident code handed back, libraries opened on first use, user-perceived characters.
list(APPEND FDN_SERVICE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/type_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/private_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bundle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/container.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notification_center.cpp
  ${CMAKE_CURRENT_LIST_DIR}/user_defaults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/l10n.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loopback_peers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/websocket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shutdown.cpp
  ${CMAKE_CURRENT_LIST_DIR}/heap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resident_code.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/user_perceived_characters.cpp
)
list(APPEND FDN_SERVICE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/services_log_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/services_json_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/services_type_name_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/services_container_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/services_notification_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/services_user_defaults_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/services_bundle_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/services_l10n_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/services_io_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/services_shutdown_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/services_shared_library_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/services_resident_code_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/services_user_perceived_characters_test.cpp
)

# Build configuration: a flat JSON object of text values compiled into the program. The default
# file holds safe local development values; a release build points VORELA_BUILD_CONFIG (cache
# variable or environment variable) at its own file.
if(DEFINED ENV{VORELA_BUILD_CONFIG} AND NOT VORELA_BUILD_CONFIG)
  set(VORELA_BUILD_CONFIG "$ENV{VORELA_BUILD_CONFIG}" CACHE FILEPATH "Build configuration keys (JSON)")
endif()
set(VORELA_BUILD_CONFIG "${PROJECT_SOURCE_DIR}/config/build-config.json" CACHE FILEPATH "Build configuration keys (JSON)")
set(VORELA_BUILD_NUMBER "1" CACHE STRING "Build number of the program")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VORELA_BUILD_CONFIG}")
file(READ "${VORELA_BUILD_CONFIG}" _fdn_config_json)
string(JSON _fdn_config_type ERROR_VARIABLE _fdn_config_error TYPE "${_fdn_config_json}")
if(_fdn_config_error OR NOT _fdn_config_type STREQUAL "OBJECT")
  message(FATAL_ERROR "${VORELA_BUILD_CONFIG}: not a JSON object ${_fdn_config_error}")
endif()
string(JSON _fdn_config_count LENGTH "${_fdn_config_json}")
if(_fdn_config_count GREATER 0)
  math(EXPR _fdn_config_last "${_fdn_config_count} - 1")
  foreach(_i RANGE ${_fdn_config_last})
    string(JSON _fdn_key MEMBER "${_fdn_config_json}" ${_i})
    string(JSON _fdn_value_type TYPE "${_fdn_config_json}" "${_fdn_key}")
    if(NOT _fdn_value_type STREQUAL "STRING")
      message(FATAL_ERROR "${VORELA_BUILD_CONFIG}: the value of ${_fdn_key} is not text")
    endif()
  endforeach()
endif()
string(FIND "${_fdn_config_json}" ")fdn_build_config\"" _fdn_delim)
if(NOT _fdn_delim EQUAL -1)
  message(FATAL_ERROR "${VORELA_BUILD_CONFIG}: contains the reserved text )fdn_build_config\"")
endif()
set(_fdn_config_cpp "${CMAKE_CURRENT_BINARY_DIR}/fdn_build_config.cpp")
set(_fdn_config_content "// Generated from ${VORELA_BUILD_CONFIG}; do not edit.
namespace fdn::build_config {
extern const char* const json;
extern const char* const version;
extern const char* const buildNumber;
const char* const json = R\"fdn_build_config(${_fdn_config_json})fdn_build_config\";
const char* const version = \"${PROJECT_VERSION}\";
const char* const buildNumber = \"${VORELA_BUILD_NUMBER}\";
}
")
set(_fdn_config_old "")
if(EXISTS "${_fdn_config_cpp}")
  file(READ "${_fdn_config_cpp}" _fdn_config_old)
endif()
if(NOT _fdn_config_old STREQUAL _fdn_config_content)
  file(WRITE "${_fdn_config_cpp}" "${_fdn_config_content}")
endif()
list(APPEND FDN_SERVICE_SOURCES "${_fdn_config_cpp}")
