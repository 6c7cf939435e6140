# cmake -DREPLAY=<program> -DCORPUS=<folder> -DTEMP=<folder> -P LeavesNoTemporaryFiles.cmake
# Runs a fuzz target's replay over its corpus with TEMP, emptied first, as the temporary folder,
# and fails unless the replay passes and leaves TEMP as empty as it found it.
file(REMOVE_RECURSE "${TEMP}")
file(MAKE_DIRECTORY "${TEMP}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${TEMP}" "${REPLAY}" "${CORPUS}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${REPLAY} failed over ${CORPUS}: ${result}")
endif()
file(GLOB left "${TEMP}/*")
if(left)
    message(FATAL_ERROR "${REPLAY} left in the temporary folder: ${left}")
endif()
