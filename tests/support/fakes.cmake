# Header-only fakes of the window, shared by the tests of the slots and of the transfers.
add_library(tonvale_fakes INTERFACE)
target_include_directories(tonvale_fakes INTERFACE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tonvale_fakes INTERFACE tonvale_form GTest::gtest)
