# The program tests of test_shell start the yulemimic executable.
if(TARGET test_shell AND TARGET yulemimic)
  add_dependencies(test_shell yulemimic)
endif()
