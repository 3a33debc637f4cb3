# orbelin_fonts: an object library holding :/fonts/ — Manrope, Roboto (the letters Manrope
# lacks), the Material icons font and Noto Color Emoji, copied from the installed Debian
# packages (scripts/setup) into the build tree and compiled as a big resource.
set(ORBELIN_FONT_SOURCES
  /usr/share/fonts/truetype/manrope/Manrope-Regular.ttf
  /usr/share/fonts/truetype/manrope/Manrope-Medium.ttf
  /usr/share/fonts/truetype/manrope/Manrope-SemiBold.ttf
  /usr/share/fonts/truetype/manrope/Manrope-Bold.ttf
  /usr/share/fonts/truetype/manrope/Manrope-ExtraBold.ttf
  /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf
  /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf
  /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf
  /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Black.ttf
  /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf
  /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf)

set(font_dir ${CMAKE_BINARY_DIR}/fonts)
set(font_files)
foreach(font ${ORBELIN_FONT_SOURCES})
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "${font} is missing: run scripts/setup (the fonts-* packages)")
  endif()
  get_filename_component(font_name ${font} NAME)
  # file(COPY) keeps the package's times, which the resource compiler writes into its output:
  # a fresh copy's times would make every clone's resource another compile.
  file(COPY ${font} DESTINATION ${font_dir})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${font})
  list(APPEND font_files ${font_dir}/${font_name})
endforeach()

add_library(orbelin_fonts STATIC)
orbelin_rank(orbelin_fonts 1 "")
# Stored uncompressed: the font database reads the files where they lie in the library.
qt_add_resources(orbelin_fonts "orbelin_fonts" PREFIX "/fonts" BASE "${font_dir}" BIG_RESOURCES
  OPTIONS -no-compress
  FILES ${font_files})
