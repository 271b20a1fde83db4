# The program tests of test_shell start the yulemimic executable.
if(TARGET test_shell AND TARGET yulemimic)
  add_dependencies(test_shell yulemimic)
endif()
# The promotion tour's test and the demo (which ends in the gallery) start the promotion
# server too.
if(TARGET test_shell AND TARGET yulemimic-promo-server)
  add_dependencies(test_shell yulemimic-promo-server)
endif()
