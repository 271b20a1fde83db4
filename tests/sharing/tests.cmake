# The sharing tests run fake web services (sign-in, uploads) and the real promotion server on
# 127.0.0.1 in-process.
pkg_check_modules(SHARING_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(test_sharing PRIVATE PkgConfig::SHARING_HTTPLIB ym_promo_server)
