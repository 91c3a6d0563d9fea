# Debian's JUCE format wrappers, with the patches in juce-patches/ applied to
# a copy in the build tree at configure time. Only the wrapper units that the
# format targets compile read the copy: the shared JUCE library stays built
# from Debian's sources. A patch that no longer applies exactly, context
# included, stops the configure.

find_program(NORVANE_PATCH_EXECUTABLE patch REQUIRED)
file(GLOB NORVANE_JUCE_PATCHES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/juce-patches/*.patch)

# The wrappers' own module, whose units include each other by relative
# paths, and the one header of the hosting module that a wrapper includes
# and a patch changes.
file(GLOB_RECURSE copied_juce_files CONFIGURE_DEPENDS ${JUCE_MODULES_DIR}/juce_audio_plugin_client/*)
list(APPEND copied_juce_files ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h)
# An edited patch or an updated JUCE runs the configure again at the next
# build, so the copy never lags behind its sources.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NORVANE_JUCE_PATCHES} ${copied_juce_files})

set(patched_modules ${CMAKE_BINARY_DIR}/juce-patched)
# Patched afresh in a staging folder at every configure; only files that
# came out different reach the copy the wrappers compile from, so that a
# configure alone recompiles nothing.
set(staged_modules ${CMAKE_BINARY_DIR}/juce-patched-staging)
file(REMOVE_RECURSE ${staged_modules})
foreach(juce_file ${copied_juce_files})
  file(RELATIVE_PATH relative_path ${JUCE_MODULES_DIR} ${juce_file})
  get_filename_component(staged_folder ${staged_modules}/${relative_path} DIRECTORY)
  file(COPY ${juce_file} DESTINATION ${staged_folder})
endforeach()
foreach(patch_file ${NORVANE_JUCE_PATCHES})
  execute_process(
    COMMAND ${NORVANE_PATCH_EXECUTABLE} --forward --batch --fuzz=0 -p1 -d ${staged_modules} -i ${patch_file}
    RESULT_VARIABLE patch_result
    OUTPUT_VARIABLE patch_output
    ERROR_VARIABLE patch_output)
  if(NOT patch_result EQUAL 0)
    message(FATAL_ERROR "${patch_file} does not apply to JUCE in ${JUCE_MODULES_DIR}:\n${patch_output}")
  endif()
endforeach()
file(GLOB_RECURSE staged_files RELATIVE ${staged_modules} ${staged_modules}/*)
foreach(staged_file ${staged_files})
  get_filename_component(staged_folder ${patched_modules}/${staged_file} DIRECTORY)
  file(MAKE_DIRECTORY ${staged_folder})
  file(COPY_FILE ${staged_modules}/${staged_file} ${patched_modules}/${staged_file} ONLY_IF_DIFFERENT)
endforeach()
# Files that JUCE no longer has leave the copy too.
file(GLOB_RECURSE patched_files RELATIVE ${patched_modules} ${patched_modules}/*)
list(REMOVE_ITEM patched_files ${staged_files})
if(patched_files)
  list(TRANSFORM patched_files PREPEND ${patched_modules}/)
  file(REMOVE ${patched_files})
endif()

foreach(format ${norvane_formats})
  # The wrapper's units come from the copy, and its includes find the copy's
  # files before Debian's.
  get_target_property(wrapper_sources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
  list(TRANSFORM wrapper_sources REPLACE "${JUCE_MODULES_DIR}/" "${patched_modules}/")
  set_property(TARGET juce_audio_plugin_client_${format} PROPERTY INTERFACE_SOURCES ${wrapper_sources})
  target_include_directories(Norvane_${format} BEFORE PRIVATE ${patched_modules})
endforeach()
