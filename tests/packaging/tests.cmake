# The desktop entry is valid, and the app's Debian package installs into a scratch root where
# the installed program runs headless on its installed pictures and sounds; so does the promotion
# server's, whose installed program answers on 127.0.0.1 as its systemd unit starts it.
add_test(NAME desktop_file
         COMMAND desktop-file-validate ${CMAKE_SOURCE_DIR}/packaging/yulemimic.desktop)
set(packaged_server "")
if(TARGET yulemimic-promo-server)
  set(packaged_server server)
endif()
add_test(NAME install_package
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_package.sh ${CMAKE_BINARY_DIR}
                 ${PROJECT_VERSION} ${packaged_server})
set_tests_properties(install_package PROPERTIES TIMEOUT 900)
