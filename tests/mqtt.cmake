# The MQTT bridge against a real mosquitto that each test starts on a free
# port of 127.0.0.1 and kills at its end.
find_program(FERROLINK_MOSQUITTO mosquitto PATHS /usr/sbin /sbin)
if(NOT FERROLINK_MOSQUITTO)
    message(STATUS "mosquitto not found: the MQTT tests are left out")
    return()
endif()
pkg_check_modules(TEST_MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
add_library(ferrolink_mqtttestsupport STATIC mqtt/testbroker.cpp mqtt/testbroker.h
    mqtt/testconsumer.cpp mqtt/testconsumer.h)
target_include_directories(ferrolink_mqtttestsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/mqtt)
target_link_libraries(ferrolink_mqtttestsupport PUBLIC Qt6::Network PkgConfig::TEST_MOSQUITTO)
target_compile_definitions(ferrolink_mqtttestsupport PRIVATE MOSQUITTO_PROGRAM="${FERROLINK_MOSQUITTO}")

ferrolink_add_test(tst_mqttbridge SOURCES mqtt/tst_mqttbridge.cpp
    LIBRARIES ferrolink_mqtt ferrolink_mqtttestsupport LIBRARY recording LABELS integration)
ferrolink_add_test(tst_halvexmqtt SOURCES mqtt/tst_halvexmqtt.cpp
    LIBRARIES ferrolink_mqtttestsupport LIBRARY recording USES_PORT LABELS integration)
add_dependencies(tst_halvexmqtt halvex)
