# Shared compile settings and helpers for module, test and benchmark targets.

add_library(vorela_options INTERFACE)
target_compile_options(vorela_options INTERFACE -Wall -Wextra -Wnon-virtual-dtor
  -Woverloaded-virtual $<$<BOOL:${VORELA_WERROR}>:-Werror>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # QCoro's awaitables trip mismatched-new-delete falsely on g++ 12
  target_compile_options(vorela_options INTERFACE -Wshadow=local -Wno-mismatched-new-delete)
endif()
target_compile_definitions(vorela_options INTERFACE QT_NO_KEYWORDS
  QT_USE_QSTRINGBUILDER)
# Debug sections compressed in objects and programs: every test program carries its own copy of
# the libraries' debug information, and a full scripts/test run otherwise fills ~50 GB of disk.
# Debuggers and the sanitizers' symbolizers read the compressed form.
target_compile_options(vorela_options INTERFACE -gz)
target_link_options(vorela_options INTERFACE -gz)
# Relative relocations packed (glibc 2.36): the sanitizer trees' programs carried over 100 MB of
# them each, one per pointer in their check data.
include(CheckLinkerFlag)
if(VORELA_LINK_WITH_GOLD)
  target_link_options(vorela_options INTERFACE -fuse-ld=gold)
else()
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" VORELA_HAS_PACKED_RELOCS)
  if(VORELA_HAS_PACKED_RELOCS)
    target_link_options(vorela_options INTERFACE -Wl,-z,pack-relative-relocs)
  endif()
endif()
# Outside the sanitizer trees the debug information stays in one .dwo file beside each object
# instead of being copied into every test program: links read a fraction of the bytes and need a
# fraction of the memory, and the tree holds each library's debug information once. gdb reads
# the .dwo files from the build tree; the sanitizers' symbolizers do not, so those trees keep it
# inline.
if(NOT VORELA_SANITIZE)
  target_compile_options(vorela_options INTERFACE $<$<CONFIG:Debug,RelWithDebInfo>:-gsplit-dwarf>)
endif()

# Sanitizer findings fail the test that meets them. The options reach every test through CTest,
# and the suppression files in cmake/sanitizers/ say why each entry is there.
set(_supp ${PROJECT_SOURCE_DIR}/cmake/sanitizers)
set(VORELA_SANITIZER_ENV "")
if(VORELA_SANITIZE)
  # Sanitizer reports need functions, files and lines (inlined frames included), not the types
  # and locals a debugger shows: line tables alone (-g1, after the build type's -g) shrink the
  # sanitizer trees by about a half. Debug a sanitizer finding in a dev build.
  target_compile_options(vorela_options INTERFACE -g1)
endif()
if(VORELA_SANITIZE STREQUAL "address")
  # Undefined-behaviour checks stay recoverable: a non-recoverable check stops the program even
  # when its report is suppressed. halt_on_error stops the test at the first unsuppressed one.
  # The null and alignment checks sit at every pointer use and made four fifths of each object's
  # check data (a 400 MB test program, a 42 GB tree); a null dereference still stops the test with
  # the address sanitizer's report, and this machine tolerates unaligned reads.
  target_compile_options(vorela_options INTERFACE -fsanitize=address,undefined
    -fno-sanitize=null,alignment -fno-omit-frame-pointer)
  target_link_options(vorela_options INTERFACE -fsanitize=address,undefined)
  set(VORELA_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=0"
    "LSAN_OPTIONS=suppressions=${_supp}/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=suppressions=${_supp}/ubsan.supp:print_stacktrace=1:halt_on_error=1")
elseif(VORELA_SANITIZE STREQUAL "fuzzer")
  # Every library is instrumented for coverage; only the fuzz targets link libFuzzer's main.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "Fuzz builds need clang (the fuzz preset uses clang-14)")
  endif()
  # clang 14 cannot emit the function check's prologue data for split coroutines ("Cannot
  # represent a difference across sections"): that one check is left out.
  target_compile_options(vorela_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize=function -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vorela_options INTERFACE -fsanitize=address,undefined)
elseif(VORELA_SANITIZE STREQUAL "thread")
  target_compile_options(vorela_options INTERFACE -fsanitize=thread)
  target_link_options(vorela_options INTERFACE -fsanitize=thread)
  set(_tsan "TSAN_OPTIONS=suppressions=${_supp}/tsan.supp:halt_on_error=1:second_deadlock_stack=1")
  set(VORELA_SANITIZER_ENV "${_tsan}")
  # For tests that drive a thread Qt starts and feeds by itself (the HTTP thread of a
  # QNetworkAccessManager): Qt hands its objects between that thread and ours through its own
  # futex-based locks, and its frames there have no symbols, so no suppression can name them.
  # Those tests ignore the allocations and copies made inside uninstrumented libraries; every
  # access of our own code is still checked.
  set(VORELA_QT_THREAD_SANITIZER_ENV "${_tsan}:ignore_noninstrumented_modules=1")
endif()

option(VORELA_PCH "Precompile the third-party headers every file includes" ON)
# A header precompiled with other flags is skipped silently; make that loud.
target_compile_options(vorela_options INTERFACE -Winvalid-pch)

# vorela_add_pch_hosts(): once the packages are found. Each header set is compiled once, in a
# host target, and every module or test reuses it. The compiled header must match the reusing
# target's position-independence, so libraries reuse a library's and tests an executable's.
function(vorela_add_pch_hosts)
  if(NOT VORELA_PCH)
    return()
  endif()
  set(dir ${PROJECT_SOURCE_DIR}/cmake/pch)
  add_library(vorela_pch STATIC ${dir}/pch_host.cpp)
  target_link_libraries(vorela_pch PRIVATE vorela_options Qt6::Core QCoro6::Core)
  target_precompile_headers(vorela_pch PRIVATE ${dir}/vorela_pch.h)
  if(VORELA_BUILD_TESTS)
    add_executable(vorela_test_pch ${dir}/pch_test_host.cpp)
    target_link_libraries(vorela_test_pch PRIVATE vorela_options Qt6::Core QCoro6::Core GTest::gtest GTest::gmock)
    target_precompile_headers(vorela_test_pch PRIVATE ${dir}/vorela_test_pch.h)
  endif()
endfunction()

# vorela_export_headers(TARGET [FOLDER dir] [INTERFACE]): the target's headers are included as
# "<path>/file.h", <path> being the folder's path below src/ (below src/vorela_ai_assistant/ for
# the application's groups). Each target exposes only its own folder, through a link in the
# build tree, so a file sees the headers of the targets it links and no others.
function(vorela_export_headers target)
  cmake_parse_arguments(ARG "INTERFACE" "FOLDER" "" ${ARGN})
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_FOLDER)
    set(folder ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_FOLDER})
  endif()
  set(app_root ${PROJECT_SOURCE_DIR}/src/vorela_ai_assistant)
  cmake_path(IS_PREFIX app_root "${folder}" NORMALIZE in_app)
  if(in_app)
    file(RELATIVE_PATH rel ${app_root} ${folder})
  else()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${folder})
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  cmake_path(GET rel PARENT_PATH parent)
  file(MAKE_DIRECTORY ${root}/${parent})
  file(CREATE_LINK ${folder} ${root}/${rel} SYMBOLIC)
  if(ARG_INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# vorela_module(NAME SOURCES ... DEPS ... [FOLDER dir]): one library target per module; FOLDER
# names the folder of its headers when they sit below the CMakeLists.txt.
function(vorela_module name)
  cmake_parse_arguments(ARG "" "FOLDER" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(ARG_FOLDER)
    vorela_export_headers(${name} FOLDER ${ARG_FOLDER})
  else()
    vorela_export_headers(${name})
  endif()
  target_link_libraries(${name} PUBLIC vorela_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(TARGET vorela_pch)
    target_precompile_headers(${name} REUSE_FROM vorela_pch)
  endif()
endfunction()

# vorela_test(NAME LABEL unit|integration|e2e|wayland SOURCES ... DEPS ... [THREADS] [TIMEOUT s] [DESKTOP]
#             [RESOURCE_LOCK name] [RUN_SERIAL] [QT_THREAD_TESTS regex] [FULL_LEAK_STACKS] [WAYLAND_DESKTOP sway]
#             [OWN_NETWORK] [ENVIRONMENT VAR=value ...])
# DESKTOP: the tests need the headless desktop (display, focus, pointer, clipboard, sound server,
# buses, the configuration's fixed loopback ports); scripts/desktop-test gives each test one of its
# own, so that they run side by side under ctest -j. RESOURCE_LOCK keeps tests sharing one other
# resource from running at the same time. RUN_SERIAL runs each test alone: for real-time
# audio and window-manager timing that a machine loaded with the rest of the suite upsets. QT_THREAD_TESTS matches the names of the tests
# that drive a thread Qt runs by itself (see VORELA_QT_THREAD_SANITIZER_ENV). FULL_LEAK_STACKS
# unwinds the address sanitizer's allocation stacks through Qt's own libraries (built without frame
# pointers): slower, but a leak suppression can then name the Qt code that leaks. WAYLAND_DESKTOP
# sway|gnome: the wayland label's tests get a headless sway or GNOME desktop in place of the KDE
# one; their names start with "sway:" or "gnome:". OWN_NETWORK: a wayland label's test that serves a
# configuration's fixed port gets a network namespace of its own, as every DESKTOP test does.
# ENVIRONMENT: more of the tests' environment (their desktop's launcher sees it too).
function(vorela_test name)
  cmake_parse_arguments(ARG "THREADS;DESKTOP;RUN_SERIAL;FULL_LEAK_STACKS;OWN_NETWORK" "LABEL;TIMEOUT;RESOURCE_LOCK;QT_THREAD_TESTS;WAYLAND_DESKTOP;TEST_PREFIX" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  # The lock every desktop test once took: the desktop is now each test's own.
  if(ARG_RESOURCE_LOCK STREQUAL "desktop")
    message(FATAL_ERROR "${name}: RESOURCE_LOCK desktop is gone, write DESKTOP")
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vorela_options ${ARG_DEPS} fdn_testing GTest::gtest GTest::gmock)
  if(TARGET vorela_test_pch)
    target_precompile_headers(${name} REUSE_FROM vorela_test_pch)
  endif()
  set(labels ${ARG_LABEL})
  if(ARG_THREADS)
    # Thread-heavy suites: the thread-sanitizer stage builds them (target thread_tests) and runs them.
    list(APPEND labels threads)
    add_dependencies(thread_tests ${name})
  endif()
  if(ARG_LABEL STREQUAL "unit")
    # The address-sanitizer stage builds only these (target unit_tests) and runs them.
    add_dependencies(unit_tests ${name})
  endif()
  set(base_env QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software)
  set(env ${base_env} ${VORELA_SANITIZER_ENV})
  if(ARG_WAYLAND_DESKTOP)
    list(APPEND env VORELA_WAYLAND_DESKTOP=${ARG_WAYLAND_DESKTOP})
  endif()
  if(ARG_OWN_NETWORK)
    # A Wayland test that serves a configured (fixed) port: its desktop gets a network of its own.
    list(APPEND env VORELA_OWN_NETWORK=1)
  endif()
  list(APPEND env ${ARG_ENVIRONMENT})
  if(ARG_FULL_LEAK_STACKS)
    list(TRANSFORM env REPLACE "^(ASAN_OPTIONS=.*)$" "\\1:fast_unwind_on_malloc=0")
  endif()
  set(lock)
  if(ARG_LABEL STREQUAL "wayland")
    # Each test in a headless KDE Wayland desktop of its own (scripts/test runs the label there).
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wayland-test)
    set(lock COST ${ARG_TIMEOUT})
  elseif(ARG_DESKTOP)
    # gtest_discover_tests runs the program's tests (and its listing) through this launcher.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/desktop-test)
    # Without the times of an earlier run (a fresh tree) CTest starts the costliest tests first:
    # the desktop tests, longest time-out first, so that the long walks do not start last.
    set(lock COST ${ARG_TIMEOUT})
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  if(ARG_RUN_SERIAL)
    list(APPEND lock RUN_SERIAL TRUE)
  endif()
  # Parameter values stay out of test names: some print as raw bytes with addresses.
  # A program run on another desktop too names its tests apart from the first's.
  set(prefix)
  if(ARG_WAYLAND_DESKTOP)
    set(prefix TEST_PREFIX "${ARG_WAYLAND_DESKTOP}:")
  elseif(ARG_TEST_PREFIX)
    set(prefix TEST_PREFIX "${ARG_TEST_PREFIX}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES TEST_LIST ${name}_TESTS ${prefix}
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${lock})
  # PRE_TEST discovery flattens list-valued properties (only the first label and the first
  # environment entry would survive), so the lists are set by a file CTest reads after it.
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  set(qt_thread_env "")
  if(ARG_QT_THREAD_TESTS AND VORELA_QT_THREAD_SANITIZER_ENV)
    set(qt_env ${base_env} ${VORELA_QT_THREAD_SANITIZER_ENV})
    set(qt_thread_env "  if(t MATCHES [==[${ARG_QT_THREAD_TESTS}]==])
    set(vorela_env [==[${qt_env}]==])
  endif()
")
  endif()
  file(WRITE ${props} "foreach(t IN LISTS ${name}_TESTS)
  set(vorela_env [==[${env}]==])
${qt_thread_env}  set_tests_properties(\"\${t}\" PROPERTIES LABELS [==[${labels}]==] ENVIRONMENT \"\${vorela_env}\")
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# vorela_fuzz_target(NAME SOURCES ... DEPS ... CORPUS dir [MAX_LEN bytes] [DICT file]): a
# libFuzzer program (fuzz builds only) and its seed corpus, a folder kept beside its source.
# Targets are listed in fuzz_targets.txt of the build tree ("name program corpus max_len dict"),
# which scripts/fuzz reads.
function(vorela_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS;MAX_LEN;DICT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_MAX_LEN)
    set(ARG_MAX_LEN 4096)
  endif()
  if(NOT ARG_DICT)
    set(ARG_DICT -)
  else()
    set(ARG_DICT ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DICT})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vorela_options fdn_fuzz ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets ${name})
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz_targets.txt
    "${name} ${CMAKE_CURRENT_BINARY_DIR}/${name} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS} ${ARG_MAX_LEN} ${ARG_DICT}\n")
endfunction()
