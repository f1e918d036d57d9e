# Tests of the shared code: codec, delay, interface-library binding, simulator.
ferrolink_add_test(tst_protocol SOURCES common/tst_protocol.cpp)
ferrolink_add_test(tst_delay SOURCES common/tst_delay.cpp)
ferrolink_add_test(tst_eventwait SOURCES common/tst_eventwait.cpp)
ferrolink_add_test(tst_socketsend SOURCES common/tst_socketsend.cpp LIBRARIES Qt6::Network)
ferrolink_add_test(tst_interfacelibrary SOURCES common/tst_interfacelibrary.cpp
    LIBRARY recording)
add_dependencies(tst_interfacelibrary fake_rsapi_nodin fake_rsapi_garbage fake_rsapi_firmata
    fake_rsapi_findhardonly)
# The fake Firmata library is found by its name, behind the recording one.
set_property(TEST tst_interfacelibrary PROPERTY ENVIRONMENT_MODIFICATION
    LD_LIBRARY_PATH=path_list_append:${FERROLINK_FAKES_DIR}/firmata)

# A program that calls the binding, run with different search paths.
add_executable(rsapiprobe common/rsapiprobe.cpp)
set_target_properties(rsapiprobe PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    BUILD_RPATH ${FERROLINK_INTERFACE_OUTPUT_DIR})
target_link_libraries(rsapiprobe PRIVATE ferrolink_common)

ferrolink_add_test(tst_simulator SOURCES common/tst_simulator.cpp LABELS integration)
add_dependencies(tst_simulator rsapi rsapiprobe fake_rsapi_recording fake_rsapi_nodin
    fake_rsapi_garbage)
target_compile_definitions(tst_simulator PRIVATE
    RSAPIPROBE="$<TARGET_FILE:rsapiprobe>"
    SIMULATOR_LIBRARY="$<TARGET_FILE:rsapi>")

# The interface libraries export the functions of rsapi.h alone.
add_test(NAME interface_exports
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${FERROLINK_INTERFACE_OUTPUT_DIR} -DNM=${CMAKE_NM}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/common/interfaceexports.cmake)
set_tests_properties(interface_exports PROPERTIES LABELS unit)
