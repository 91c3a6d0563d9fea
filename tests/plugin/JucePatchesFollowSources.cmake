# Builds a small project that patches a copy of a made-up JUCE with the
# plug-in's JucePatches.cmake and checks that the copy follows its sources:
# a changed patch or JUCE file, or a JUCE file added or removed, reaches it
# at the next build; a configure with nothing changed recompiles nothing; a
# patch whose context no longer matches stops the build rather than applying
# somewhere near.
# -DPATCHES_CMAKE=<plugin/JucePatches.cmake> -DWORK=<scratch folder> -DGENERATOR=<generator>

set(juce ${WORK}/juce)
set(project ${WORK}/project)
set(build ${WORK}/build)
set(unit juce_audio_plugin_client/LV2/unit.c)
file(REMOVE_RECURSE ${WORK})

function(write_unit first_line)
  file(WRITE ${juce}/${unit}
       "int first(void) { return 0; }\n${first_line}\n{\n    return 1;\n}\nint last(void) { return 0; }\n")
endfunction()
function(write_patch value)
  file(WRITE ${project}/juce-patches/value.patch
       "Our change, for this test.\n\n--- a/${unit}\n+++ b/${unit}\n@@ -2,5 +2,5 @@\n int value(void)\n {\n"
       "-    return 1;\n+    return ${value};\n }\n int last(void) { return 0; }\n")
endfunction()
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(result ${result} PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()
function(build what)
  run(${CMAKE_COMMAND} --build ${build})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what}: the build failed:\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()
function(expect_copy file text what)
  file(READ ${build}/juce-patched/${file} copy)
  string(FIND "${copy}" "${text}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${what}: the copy of ${file} lacks \"${text}\":\n${copy}")
  endif()
endfunction()

write_unit("int value(void)")
file(WRITE ${juce}/juce_audio_plugin_client/juce_audio_plugin_client.h "// module header\n")
file(WRITE ${juce}/juce_audio_processors/format_types/juce_VST3Common.h "#define COMMON 1\n")
write_patch(2)
configure_file(${PATCHES_CMAKE} ${project}/JucePatches.cmake COPYONLY)
file(WRITE ${project}/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.22)\nproject(PatchedCopy C)\nset(norvane_formats)\n"
     "include(JucePatches.cmake)\nadd_library(unit OBJECT \${CMAKE_BINARY_DIR}/juce-patched/${unit})\n")

run(${CMAKE_COMMAND} -S ${project} -B ${build} -G ${GENERATOR} -DJUCE_MODULES_DIR=${juce})
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the configure failed:\n${output}")
endif()
build("first build")
expect_copy(${unit} "return 2;" "first build")

run(${CMAKE_COMMAND} -S ${project} -B ${build})
build("configure with nothing changed")
if(NOT output MATCHES "no work to do")
  message(FATAL_ERROR "a configure with nothing changed left work for the build:\n${output}")
endif()

write_patch(3)
build("patch changed")
expect_copy(${unit} "return 3;" "patch changed")
if(NOT output MATCHES "unit.c")
  message(FATAL_ERROR "the patched unit was not compiled again:\n${output}")
endif()

file(WRITE ${juce}/juce_audio_processors/format_types/juce_VST3Common.h "#define COMMON 2\n")
build("JUCE file changed")
expect_copy(juce_audio_processors/format_types/juce_VST3Common.h "COMMON 2" "JUCE file changed")

file(WRITE ${juce}/juce_audio_plugin_client/LV2/added.h "// added\n")
build("JUCE file added")
expect_copy(juce_audio_plugin_client/LV2/added.h "added" "JUCE file added")
file(REMOVE ${juce}/juce_audio_plugin_client/LV2/added.h)
build("JUCE file removed")
if(EXISTS ${build}/juce-patched/juce_audio_plugin_client/LV2/added.h)
  message(FATAL_ERROR "a file removed from JUCE stayed in the copy")
endif()

# The first context line differs: patch's default fuzz would still apply it.
write_unit("int value (void)")
run(${CMAKE_COMMAND} --build ${build})
if(result EQUAL 0 OR NOT output MATCHES "does not apply")
  message(FATAL_ERROR "a patch that needs fuzz was applied:\n${output}")
endif()
