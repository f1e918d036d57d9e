# Tests of halvex's web panel: its API and live channel with a plain HTTP
# client and WebSockets (in the test's process), and the page in a real
# browser (headless Chromium through Selenium) against the program.
find_package(Qt6 REQUIRED COMPONENTS WebSockets)
ferrolink_add_test(tst_webapi SOURCES web/tst_webapi.cpp
    LIBRARIES ferrolink_web Qt6::WebSockets)
add_dependencies(tst_webapi rsapi fake_rsapi_firmata)
# The simulated interface library is found as halvex finds it.
set_target_properties(tst_webapi PROPERTIES BUILD_RPATH ${FERROLINK_INTERFACE_OUTPUT_DIR})

# Shows and sets the simulated interface for the browser test (the Python
# module's tests build the same program when they are built).
if(NOT TARGET simstate)
    add_executable(simstate python/simstate.cpp)
    set_target_properties(simstate PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    target_link_libraries(simstate PRIVATE ferrolink_simstate)
endif()
find_program(FERROLINK_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
add_test(NAME tst_webpage
    COMMAND ${FERROLINK_PORT_TEST_LAUNCHER} ${FERROLINK_SYSTEM_PYTHON} -B
        ${CMAKE_CURRENT_SOURCE_DIR}/web/tst_webpage.py)
ferrolink_test_environment(webpage_env tst_webpage "")
list(APPEND webpage_env FERROLINK_SIMSTATE=$<TARGET_FILE:simstate>)
ferrolink_test_properties(tst_webpage "${webpage_env}" ON integration 180)
