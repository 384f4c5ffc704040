# Shared compile settings and helpers for module, test and benchmark targets.

add_library(vorela_options INTERFACE)
target_compile_options(vorela_options INTERFACE -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor
  -Woverloaded-virtual $<$<BOOL:${VORELA_WERROR}>:-Werror>)
# QCoro's awaitables trip this false positive on g++ 12
target_compile_options(vorela_options INTERFACE -Wno-mismatched-new-delete)
target_compile_definitions(vorela_options INTERFACE QT_NO_KEYWORDS
  QT_USE_QSTRINGBUILDER)

if(VORELA_SANITIZE STREQUAL "address")
  target_compile_options(vorela_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(vorela_options INTERFACE -fsanitize=address,undefined)
elseif(VORELA_SANITIZE STREQUAL "thread")
  target_compile_options(vorela_options INTERFACE -fsanitize=thread)
  target_link_options(vorela_options INTERFACE -fsanitize=thread)
endif()

# vorela_module(NAME SOURCES ... DEPS ...): one library target per module.
function(vorela_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${name} PUBLIC vorela_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# vorela_test(NAME LABEL unit|integration|e2e SOURCES ... DEPS ... [TIMEOUT s] [RESOURCE_LOCK name])
# RESOURCE_LOCK keeps tests sharing one resource (such as "desktop": focus, pointer, clipboard)
# from running at the same time under ctest -j.
function(vorela_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;RESOURCE_LOCK" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vorela_options ${ARG_DEPS} fdn_testing GTest::gtest GTest::gmock)
  set(lock)
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  # Parameter values stay out of test names: some print as raw bytes with addresses.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ${lock}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen\\;QT_QUICK_BACKEND=software")
endfunction()
