# Writes COUNT cell texts of KIND (mixed when not given; seed 42) from GENERATOR to OUTPUT.
if(NOT KIND)
    set(KIND mixed)
endif()
execute_process(COMMAND ${PYTHON} ${GENERATOR} --kind ${KIND} --seed 42 --count ${COUNT}
    OUTPUT_FILE ${OUTPUT}.part
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE ${OUTPUT}.part)
    message(FATAL_ERROR "The text generator failed: ${result}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
