# Tests of the Firmata interface library on an emulated Firmata board (a
# pseudo-terminal; no hardware, no root).
add_library(ferrolink_emulatedboard STATIC
    firmata/emulatedboard.cpp firmata/emulatedboard.h
    firmata/emulatedfirmware.cpp firmata/emulatedfirmware.h)
target_include_directories(ferrolink_emulatedboard PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/firmata)
target_link_libraries(ferrolink_emulatedboard PUBLIC Threads::Threads)

ferrolink_add_test(tst_firmatadriver SOURCES firmata/tst_firmatadriver.cpp
    LIBRARIES ferrolink_firmatadriver ferrolink_emulatedboard LABELS integration)
ferrolink_add_test(tst_firmatalibrary SOURCES firmata/tst_firmatalibrary.cpp
    LIBRARIES ferrolink_emulatedboard ferrolink_common ${CMAKE_DL_LIBS} LABELS integration)
target_include_directories(tst_firmatalibrary PRIVATE ${PROJECT_SOURCE_DIR}/common)
add_dependencies(tst_firmatalibrary ferrolink_firmata)
target_compile_definitions(tst_firmatalibrary PRIVATE
    FIRMATA_LIBRARY="$<TARGET_FILE:ferrolink_firmata>")

# A host with the real Sorvel and the real halvex on the emulated board.
ferrolink_add_test(tst_firmataendtoend SOURCES firmata/tst_firmataendtoend.cpp
    LIBRARIES sorvel Qt6::Widgets ferrolink_emulatedboard USES_PORT LABELS integration
    TIMEOUT 120)
add_dependencies(tst_firmataendtoend halvex ferrolink_firmata)

# What users of real boards rely on: ports left alone, no write lost, no
# zero without its reason, replies checked, hangs noticed.
ferrolink_add_test(tst_firmatatrust SOURCES firmata/tst_firmatatrust.cpp
    LIBRARIES ferrolink_firmatadriver ferrolink_emulatedboard LABELS integration)
