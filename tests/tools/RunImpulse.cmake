# Runs the built render tool in impulse mode and checks that it writes the
# file and reports a reverberation time per channel.
execute_process(COMMAND ${TOOL} --impulse --channels 2 --set reverbTime=1 ${OUT}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "exit ${result}: ${errors}")
endif()
if(NOT EXISTS ${OUT})
  message(FATAL_ERROR "no output file")
endif()
if(NOT output MATCHES "channel 1: T30 [0-9.]+ s" OR NOT output MATCHES "channel 2: T30 [0-9.]+ s")
  message(FATAL_ERROR "no T30 per channel in: ${output}")
endif()
