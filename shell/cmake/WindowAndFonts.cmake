# The window tests open the toolkit's resource file of the plug-in; the
# library's tests look at the stand-in's window through the Win32 layer.
if(TARGET shell_library_tests)
  target_link_libraries(shell_library_tests PRIVATE win32)
endif()
if(TARGET shell_library_tests AND toolkit_resource_file)
  target_compile_definitions(shell_library_tests PRIVATE NPOVEQ_TOOLKIT_RESOURCE_FILE="${toolkit_resource_file}")
endif()
# The plug-in started inside the window tests finds its home directory as
# the built plug-in does: the resource file and the equation data beside it.
if(TARGET shell_tests AND toolkit_resource_file)
  target_compile_definitions(shell_tests PRIVATE
    NPOVEQ_TOOLKIT_RESOURCE_FILE="$<TARGET_FILE_DIR:npoveqplugin>/npoveqplugin.dat")
  add_dependencies(shell_tests toolkit_plugin_resources)
endif()

# The product font files, family "Orvanta", made at build time beside the
# plug-in from Debian's STIX fonts (renamed as their licence asks). Without
# the font tool the build goes on without them, and the plug-in's start-up
# font check reports them missing.
set(product_font_names orvantarg orvantabd orvantait orvantabdit)
set(product_font_source_dir /usr/share/fonts/opentype/stix-word)
set(product_font_dir ${CMAKE_CURRENT_BINARY_DIR})
find_program(PRODUCT_FONT_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(PRODUCT_FONT_PYTHON)
  execute_process(COMMAND ${PRODUCT_FONT_PYTHON} -c "import fontTools"
                  RESULT_VARIABLE product_font_tool_missing OUTPUT_QUIET ERROR_QUIET)
else()
  set(product_font_tool_missing 1)
endif()
if(product_font_tool_missing OR NOT EXISTS ${product_font_source_dir}/STIX-Regular.otf)
  message(WARNING "product fonts not made: python3-fonttools or fonts-stix is missing (scripts/setup.sh installs them)")
  return()
endif()
set(product_font_files)
set(product_font_sources)
foreach(style Regular Bold Italic BoldItalic)
  list(APPEND product_font_sources ${product_font_source_dir}/STIX-${style}.otf)
endforeach()
foreach(name IN LISTS product_font_names)
  list(APPEND product_font_files ${product_font_dir}/${name}.otf)
endforeach()
add_custom_command(
  OUTPUT ${product_font_files}
  COMMAND ${PRODUCT_FONT_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/fonts/MakeProductFonts.py ${product_font_source_dir}
          ${product_font_dir}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fonts/MakeProductFonts.py ${product_font_sources}
  COMMENT "Product fonts (Orvanta)")
add_custom_target(shell_product_fonts ALL DEPENDS ${product_font_files})
add_dependencies(npoveqplugin shell_product_fonts)
foreach(tests IN ITEMS shell_tests shell_library_tests)
  if(TARGET ${tests})
    add_dependencies(${tests} shell_product_fonts)
    target_compile_definitions(${tests} PRIVATE NPOVEQ_PRODUCT_FONT_DIR="${product_font_dir}")
  endif()
endforeach()
