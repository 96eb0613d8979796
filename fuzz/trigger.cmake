# Fuzz target of the trigger's weights file reader (kuvo trigger and kuvo record --weights).
kuvo_fuzz_target(fuzz_trigger_weights SOURCES ${CMAKE_CURRENT_LIST_DIR}/trigger_weights_fuzz.cpp
                 ${PROJECT_SOURCE_DIR}/detect/coincidence.cpp)
