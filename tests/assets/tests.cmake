# The generator itself is run by the asset tests (determinism): tell them where it is.
if(TARGET test_assets)
  add_dependencies(test_assets yulemimic-assets)
  target_compile_definitions(test_assets PRIVATE YM_ASSETS_TOOL="$<TARGET_FILE:yulemimic-assets>")
endif()
