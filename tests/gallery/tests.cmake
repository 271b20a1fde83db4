# The gallery's tests run the real promotion server in-process, and local cpp-httplib servers
# that misbehave.
if(TARGET test_gallery)
  if(NOT TARGET PkgConfig::CPPHTTPLIB)
    pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  endif()
  target_link_libraries(test_gallery PRIVATE ym_promo_server PkgConfig::CPPHTTPLIB)
endif()
# The program test starts the yulemimic executable.
if(TARGET test_gallery AND TARGET yulemimic)
  add_dependencies(test_gallery yulemimic)
endif()
