# The layer check reads the sources' #include lines; it needs no library of the app.
file(GLOB architecture_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(test_architecture ${architecture_test_srcs})
target_link_libraries(test_architecture PRIVATE GTest::gtest GTest::gtest_main)
target_compile_definitions(test_architecture PRIVATE YM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_test(NAME architecture COMMAND test_architecture)
