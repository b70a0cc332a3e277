# JUCE's modules compiled once into one static library that every target links.
find_package(JUCE CONFIG REQUIRED)

add_library(juce_static STATIC)
target_link_libraries(juce_static
  PRIVATE
    juce::juce_core juce::juce_events juce::juce_osc juce::juce_graphics
    juce::juce_gui_basics juce::juce_gui_extra juce::juce_data_structures
  PUBLIC
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
target_compile_definitions(juce_static PUBLIC
  JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_STANDALONE_APPLICATION=1 JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_USE_XSHM=1
  $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>
  $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
target_include_directories(juce_static INTERFACE
  $<TARGET_PROPERTY:juce_static,INCLUDE_DIRECTORIES>)
target_compile_definitions(juce_static INTERFACE
  $<TARGET_PROPERTY:juce_static,COMPILE_DEFINITIONS>)
find_package(Threads REQUIRED)
target_link_libraries(juce_static PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
