# A build that updates itself from a loopback feed: the default build configuration plus the feed's
# URL and the public half of an Ed25519 key made when this tree is configured. The private half
# stays in this build tree (never installed or committed); the update test signs its archives with it.
option(VORELA_UPDATE_E2E "Build against a loopback update feed with a key of this build tree" OFF)
set(VORELA_UPDATE_E2E_PORT "8097" CACHE STRING "Loopback port of the update feed of VORELA_UPDATE_E2E")
if(NOT VORELA_UPDATE_E2E)
  return()
endif()

find_program(VORELA_OPENSSL_PROGRAM openssl REQUIRED)
set(VORELA_UPDATE_E2E_DIR "${CMAKE_BINARY_DIR}/update-e2e")
set(VORELA_UPDATE_E2E_SIGNING_KEY "${VORELA_UPDATE_E2E_DIR}/signing-key.pem")
file(MAKE_DIRECTORY "${VORELA_UPDATE_E2E_DIR}")
file(CHMOD "${VORELA_UPDATE_E2E_DIR}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
if(NOT EXISTS "${VORELA_UPDATE_E2E_SIGNING_KEY}")
  execute_process(COMMAND ${VORELA_OPENSSL_PROGRAM} genpkey -algorithm ed25519 -out "${VORELA_UPDATE_E2E_SIGNING_KEY}"
    RESULT_VARIABLE _key_result ERROR_VARIABLE _key_error)
  if(NOT _key_result EQUAL 0)
    message(FATAL_ERROR "openssl could not make the update test's Ed25519 key: ${_key_error}")
  endif()
endif()
# The raw 32-byte public key is the tail of its DER form.
execute_process(COMMAND ${VORELA_OPENSSL_PROGRAM} pkey -in "${VORELA_UPDATE_E2E_SIGNING_KEY}" -pubout -outform DER
  OUTPUT_FILE "${VORELA_UPDATE_E2E_DIR}/public-key.der" RESULT_VARIABLE _pub_result)
file(SIZE "${VORELA_UPDATE_E2E_DIR}/public-key.der" _pub_size)
if(NOT _pub_result EQUAL 0 OR NOT _pub_size EQUAL 44)
  message(FATAL_ERROR "openssl gave no Ed25519 public key for the update test")
endif()
execute_process(COMMAND sh -c "tail -c 32 \"$1\" | \"$2\" base64 -A" sh "${VORELA_UPDATE_E2E_DIR}/public-key.der"
  ${VORELA_OPENSSL_PROGRAM} OUTPUT_VARIABLE _public_key OUTPUT_STRIP_TRAILING_WHITESPACE)

file(READ "${PROJECT_SOURCE_DIR}/config/build-config.json" _config)
string(JSON _config SET "${_config}" UPDATE_FEED_URL "\"http://127.0.0.1:${VORELA_UPDATE_E2E_PORT}/appcast.xml\"")
string(JSON _config SET "${_config}" UPDATE_PUBLIC_KEY "\"${_public_key}\"")
set(_config_path "${VORELA_UPDATE_E2E_DIR}/build-config.json")
set(_old "")
if(EXISTS "${_config_path}")
  file(READ "${_config_path}" _old)
endif()
if(NOT _old STREQUAL _config)
  file(WRITE "${_config_path}" "${_config}")
endif()
set(VORELA_BUILD_CONFIG "${_config_path}" CACHE FILEPATH "Build configuration keys (JSON)" FORCE)
