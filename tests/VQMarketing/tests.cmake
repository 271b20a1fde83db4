# The promotion library's tests need only the library and the platform layer, not the app, so
# they build quickly. Local HTTP servers for them come from cpp-httplib.
pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
file(GLOB vq_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(test_VQMarketing ${vq_test_srcs})
target_include_directories(test_VQMarketing PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(test_VQMarketing PRIVATE VQMarketing GTest::gtest GTest::gmock GTest::gtest_main
                      PkgConfig::CPPHTTPLIB Threads::Threads)
target_compile_definitions(test_VQMarketing PRIVATE YM_TEST_DATA_DIR="${CMAKE_BINARY_DIR}/testdata"
                           YM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The end-to-end tests start the real promotion server in-process.
target_link_libraries(test_VQMarketing PRIVATE ym_promo_server)
add_test(NAME VQMarketing COMMAND test_VQMarketing)
set_tests_properties(VQMarketing PROPERTIES TIMEOUT 900
                     ENVIRONMENT "YM_PROMO_HOST=http://127.0.0.1:9;YM_PROMO_SETTINGS=/nonexistent")
