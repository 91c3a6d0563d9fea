# Debian's JUCE format wrappers, with the patches in juce-patches/ applied to
# a copy in the build tree at configure time. Only the wrapper units that the
# format targets compile read the copy: the shared JUCE library stays built
# from Debian's sources. A patch that no longer applies stops the configure.

find_program(NORVANE_PATCH_EXECUTABLE patch REQUIRED)
file(GLOB NORVANE_JUCE_PATCHES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/juce-patches/*.patch)

set(patched_modules ${CMAKE_BINARY_DIR}/juce-patched)
# Patched afresh in a staging folder at every configure; only files that
# came out different reach the copy the wrappers compile from, so that a
# configure alone recompiles nothing.
set(staged_modules ${CMAKE_BINARY_DIR}/juce-patched-staging)
file(REMOVE_RECURSE ${staged_modules})
# The wrappers' own module, whose units include each other by relative
# paths, and the one header of the hosting module that a wrapper includes
# and a patch changes.
file(COPY ${JUCE_MODULES_DIR}/juce_audio_plugin_client DESTINATION ${staged_modules})
file(COPY ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h
     DESTINATION ${staged_modules}/juce_audio_processors/format_types)
foreach(patch_file ${NORVANE_JUCE_PATCHES})
  execute_process(
    COMMAND ${NORVANE_PATCH_EXECUTABLE} --forward --batch -p1 -d ${staged_modules} -i ${patch_file}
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

foreach(format ${norvane_formats})
  # The wrapper's units come from the copy, and its includes find the copy's
  # files before Debian's.
  get_target_property(wrapper_sources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
  list(TRANSFORM wrapper_sources REPLACE "${JUCE_MODULES_DIR}/" "${patched_modules}/")
  set_property(TARGET juce_audio_plugin_client_${format} PROPERTY INTERFACE_SOURCES ${wrapper_sources})
  target_include_directories(Norvane_${format} BEFORE PRIVATE ${patched_modules})
endforeach()
