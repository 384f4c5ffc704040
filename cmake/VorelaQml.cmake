# QML modules: a module library whose QML types, qmldir and QML files are compiled into the
# program that links it, and the visual tests that draw its controls.
#
# Qt's imported targets are local to the folder that found them, and a module linked from another
# folder names them in its link interface: find the QML packages once, globally.
if(NOT TARGET Qt6::Quick)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Qml Quick QuickControls2 GLOBAL)
endif()

# The one default import path every Qt 6 engine searches in the resources: modules found there
# need no import path of their own, from the build tree or an installed copy alike.
set(VORELA_QML_RESOURCE_PREFIX /qt-project.org/imports)

# vorela_qml_module(NAME URI uri SOURCES ... QML_FILES ... [RESOURCES ...] DEPS ...
#                   [PRIVATE_DEPS ...]): a vorela_module that is also the QML module `uri`.
# Consumers link it with vorela_link_qml_modules().
function(vorela_qml_module name)
  cmake_parse_arguments(ARG "" "URI" "SOURCES;QML_FILES;RESOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  vorela_module(${name} SOURCES ${ARG_SOURCES}
    DEPS ${ARG_DEPS} Qt6::Qml Qt6::Quick PRIVATE_DEPS ${ARG_PRIVATE_DEPS})
  # QML files sit at the module's root whatever their source folder, so they see each other and
  # the module's C++ types without an import.
  foreach(file IN LISTS ARG_QML_FILES)
    get_filename_component(file_name ${file} NAME)
    set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${file_name})
  endforeach()
  string(REPLACE "." "/" uri_path ${ARG_URI})
  string(REPLACE "." "_" uri_id ${ARG_URI})
  qt_add_qml_module(${name}
    URI ${ARG_URI}
    VERSION 1.0
    PLUGIN_TARGET ${name}_qmlplugin
    CLASS_NAME ${uri_id}Plugin
    RESOURCE_PREFIX ${VORELA_QML_RESOURCE_PREFIX}
    # Tools (qmllint, qmlcachegen, the language server) read the module from the build tree.
    OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${uri_path}
    QML_FILES ${ARG_QML_FILES}
    RESOURCES ${ARG_RESOURCES})
  set_target_properties(${name} PROPERTIES VORELA_QML_PLUGIN_CLASS ${uri_id}Plugin)
  # qmlcachegen's C++ for compiled bindings shadows its own lambda parameters. Its files join the
  # target when Qt finalises it at the end of the folder, so look for them after that.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _vorela_quiet_qmlcache ${name})")
endfunction()

function(_vorela_quiet_qmlcache name)
  get_target_property(sources ${name} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "/\\.rcc/qmlcache/.*\\.cpp$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-Wno-shadow=local;-Wno-shadow=compatible-local")
    endif()
  endforeach()
endfunction()

# vorela_link_qml_modules(CONSUMER MODULE...): links each QML module with its static plugin and
# imports the plugin into CONSUMER (a program), so `import <uri>` works in any engine it makes.
# Works for a consumer defined in another folder too (call it once the consumer exists).
function(vorela_link_qml_modules consumer)
  get_target_property(bin ${consumer} BINARY_DIR)
  foreach(module IN LISTS ARGN)
    get_target_property(class ${module} VORELA_QML_PLUGIN_CLASS)
    target_link_libraries(${consumer} PRIVATE ${module} ${module}_qmlplugin)
    # One file per module, so several calls for one program (from several folders) add up.
    set(file ${bin}/${consumer}_imports_${module}.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT "// Generated: imports the static QML plugin of ${module}.
#include <QtQml/qqmlextensionplugin.h>
Q_IMPORT_QML_PLUGIN(${class})
")
    target_sources(${consumer} PRIVATE ${file})
  endforeach()
endfunction()

# vorela_visual_test(NAME SOURCES ... [DEPS ...] QML_MODULES ... REFERENCES dir [TIMEOUT s]):
# a test (label "visual") with the visual test main and helpers (VRLDesignKit/testing), the
# QML modules it draws imported, and its reference images in `dir`. Run it inside
# scripts/headless-desktop; elsewhere its tests skip.
# SOFTWARE: the shots drawn by Qt Quick's software scene graph, as a display without direct
# rendering shows them, against references of their own (REFERENCES/software), names "software:".
function(vorela_visual_test name)
  cmake_parse_arguments(ARG "SOFTWARE" "REFERENCES;TIMEOUT" "SOURCES;DEPS;QML_MODULES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(prefix)
  if(ARG_SOFTWARE)
    set(prefix TEST_PREFIX software:)
    set(ARG_REFERENCES ${ARG_REFERENCES}/software)
  endif()
  vorela_test(${name} LABEL visual TIMEOUT ${ARG_TIMEOUT} DESKTOP ${prefix}
    SOURCES ${ARG_SOURCES} DEPS vorela_visual_testing ${ARG_DEPS})
  if(ARG_SOFTWARE)
    target_compile_definitions(${name} PRIVATE VORELA_VISUAL_SOFTWARE=1)
  endif()
  # The design kit always: every control imports it.
  list(APPEND ARG_QML_MODULES VRLDesignKit)
  list(REMOVE_DUPLICATES ARG_QML_MODULES)
  vorela_link_qml_modules(${name} ${ARG_QML_MODULES})
  target_compile_definitions(${name} PRIVATE VORELA_REFERENCE_DIR="${ARG_REFERENCES}"
    VORELA_VISUAL_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/${name}-output")
endfunction()
