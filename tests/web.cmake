# Tests of halvex's web panel: its API and live channel with a plain HTTP
# client and WebSockets (in the test's process), and the page in a real
# browser (headless Chromium through Selenium) against the program.
find_package(Qt6 REQUIRED COMPONENTS WebSockets)
ferrolink_add_test(tst_webapi SOURCES web/tst_webapi.cpp
    LIBRARIES ferrolink_web Qt6::WebSockets)
add_dependencies(tst_webapi rsapi)
# The simulated interface library is found as halvex finds it.
set_target_properties(tst_webapi PROPERTIES BUILD_RPATH ${FERROLINK_INTERFACE_OUTPUT_DIR})
