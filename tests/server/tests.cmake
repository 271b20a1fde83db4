# The promotion server's tests: the server library in-process and the program itself.
# Their client is cpp-httplib.
pkg_check_modules(SERVER_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
file(GLOB server_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(test_server ${server_test_srcs})
target_link_libraries(test_server PRIVATE ym_promo_server PkgConfig::SERVER_TEST_HTTPLIB GTest::gtest GTest::gtest_main)
add_dependencies(test_server yulemimic-promo-server)
target_compile_definitions(test_server PRIVATE
  YM_PROMO_SERVER_EXE="$<TARGET_FILE:yulemimic-promo-server>"
  YM_SOURCE_SCRIPTS="${CMAKE_SOURCE_DIR}/scripts")
add_test(NAME server COMMAND test_server)
set_tests_properties(server PROPERTIES TIMEOUT 600)
