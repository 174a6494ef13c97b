# cmake -DLUPDATE=… -DSOURCE_DIR=… -DWORK_DIR=… -P CheckTranslations.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${SOURCE_DIR}/translations/zarq_en.ts DESTINATION ${WORK_DIR})
file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h)
list(SORT sources)
# The same options as the update_translations target.
execute_process(
    COMMAND ${LUPDATE} -I ${SOURCE_DIR}/src -no-obsolete -locations none ${sources}
            -ts ${WORK_DIR}/zarq_en.ts
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "lupdate failed (${status}):\n${out}${err}")
endif()
file(READ ${WORK_DIR}/zarq_en.ts ts)
string(REGEX MATCHALL "<source>[^<]*</source>[ \t\r\n]*<translation type=\"unfinished\">"
       missing "${ts}")
string(REGEX MATCHALL "<translation></translation>" empty "${ts}")
list(LENGTH missing missing_count)
list(LENGTH empty empty_count)
if(missing_count GREATER 0 OR empty_count GREATER 0)
    string(REGEX REPLACE "<translation type=\"unfinished\">" "" missing "${missing}")
    message(FATAL_ERROR "texts without English in translations/zarq_en.ts "
                        "(cmake --build <build> --target update_translations adds them):\n"
                        "${missing}")
endif()
message(STATUS "every text of the sources has its English")
