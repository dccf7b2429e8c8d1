# The play version of another processor's checker (CHECKER, its command with "|" between the words)
# must be the native one's (NATIVE): one commit, one version on every processor.
string(REPLACE "|" ";" checker "${CHECKER}")
execute_process(COMMAND ${checker} --version OUTPUT_VARIABLE theirs RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${NATIVE} --version OUTPUT_VARIABLE ours OUTPUT_STRIP_TRAILING_WHITESPACE)
message(STATUS "play version: ${theirs} (native ${ours})")
if(NOT status EQUAL 0 OR NOT theirs STREQUAL ours OR ours STREQUAL "")
    message(FATAL_ERROR "play versions differ: ${theirs} (${CHECKER}), native ${ours}")
endif()
