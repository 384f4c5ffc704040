# ONNX Runtime 1.29.0 from third_party/onnxruntime (Debian 12 has none; scripts/bootstrap installs
# it) as the IMPORTED targets onnxruntime::onnxruntime (the library, for installing) and
# onnxruntime::headers. Header and library must be the same release:
# the library's symbols are versioned, so a mismatch fails only when a binary is loaded.

set(VORELA_ONNXRUNTIME_DIR "${PROJECT_SOURCE_DIR}/third_party/onnxruntime" CACHE PATH
  "ONNX Runtime 1.29.0 (include/ and lib/), as installed by scripts/bootstrap")
set(_ort_version 1.29.0)
set(_ort_api_version 29)
set(_ort_header "${VORELA_ONNXRUNTIME_DIR}/include/onnxruntime_c_api.h")
set(_ort_library "${VORELA_ONNXRUNTIME_DIR}/lib/libonnxruntime.so.${_ort_version}")

foreach(_ort_file IN ITEMS "${_ort_header}" "${_ort_library}")
  if(NOT EXISTS "${_ort_file}")
    message(FATAL_ERROR "ONNX Runtime ${_ort_version} is missing (no ${_ort_file}). "
      "Run scripts/bootstrap to install it.")
  endif()
endforeach()

file(STRINGS "${_ort_header}" _ort_api_line REGEX "^#define ORT_API_VERSION [0-9]+$")
string(REGEX REPLACE "^#define ORT_API_VERSION ([0-9]+)$" "\\1" _ort_found_api "${_ort_api_line}")
if(NOT _ort_found_api STREQUAL _ort_api_version)
  message(FATAL_ERROR "ONNX Runtime headers in ${VORELA_ONNXRUNTIME_DIR}/include have API version "
    "'${_ort_found_api}', expected ${_ort_api_version} to match libonnxruntime.so.${_ort_version}. "
    "Run scripts/bootstrap to reinstall it.")
endif()

add_library(onnxruntime::onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime::onnxruntime PROPERTIES
  IMPORTED_LOCATION "${_ort_library}"
  IMPORTED_SONAME "libonnxruntime.so.1"
  INTERFACE_INCLUDE_DIRECTORIES "${VORELA_ONNXRUNTIME_DIR}/include")

# The program opens the library by its name when it first runs a model (no link-time dependency):
# the build tree's programs find it through their run path, an installed copy in lib/vorela.
add_library(onnxruntime::headers INTERFACE IMPORTED GLOBAL)
set_target_properties(onnxruntime::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${VORELA_ONNXRUNTIME_DIR}/include"
  INTERFACE_LINK_LIBRARIES "${CMAKE_DL_LIBS}")
list(APPEND CMAKE_BUILD_RPATH "${VORELA_ONNXRUNTIME_DIR}/lib")

unset(_ort_file)
unset(_ort_api_line)
unset(_ort_found_api)
