# The voice tests also run the yulemimic-voice tool.
if(TARGET test_voice AND TARGET yulemimic-voice)
  add_dependencies(test_voice yulemimic-voice)
  target_compile_definitions(test_voice PRIVATE YM_VOICE_TOOL="$<TARGET_FILE:yulemimic-voice>")
endif()
