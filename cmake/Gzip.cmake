# cmake -DGZIP=<gzip> -DSOURCE=<file> -DOUTPUT=<file.gz> -P Gzip.cmake
# Writes SOURCE compressed with gzip -9n to OUTPUT, or fails.
execute_process(COMMAND ${GZIP} -9n -c ${SOURCE}
    OUTPUT_FILE ${OUTPUT}.part RESULT_VARIABLE result)
if(result)
    file(REMOVE ${OUTPUT}.part)
    message(FATAL_ERROR "gzip ${SOURCE} failed: ${result}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
