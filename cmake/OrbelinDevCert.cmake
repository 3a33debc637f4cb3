# Development TLS material for the dev server and the tests, made once per build tree.
set(ORBELIN_DEVCERT_DIR ${CMAKE_BINARY_DIR}/devcert)
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/dev-cert ${ORBELIN_DEVCERT_DIR}
  RESULT_VARIABLE devcert_result)
if(NOT devcert_result EQUAL 0)
  message(FATAL_ERROR "scripts/dev-cert failed")
endif()
