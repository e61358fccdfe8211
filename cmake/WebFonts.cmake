# Copies the two web fonts of the site (IBM Plex Mono and VT323, from the @fontsource npm
# packages pinned by package-lock.json) into the generated web assets, so that pages load
# them from this server and from nowhere else. Only the Latin subsets the style sheets name
# are taken, each with its licence.
#
# Appends to TIRN_WEB_GENERATED (set up by ThreeBundle.cmake) under TIRN_WEB_GENERATED_ROOT.
set(fontsource ${CMAKE_SOURCE_DIR}/node_modules/@fontsource)
set(web_fonts
  ibm-plex-mono/files/ibm-plex-mono-latin-400-normal.woff2
  ibm-plex-mono/files/ibm-plex-mono-latin-600-normal.woff2
  vt323/files/vt323-latin-400-normal.woff2)
set(font_licences
  ibm-plex-mono/LICENSE=ibm-plex-mono-LICENSE.txt
  vt323/LICENSE=vt323-LICENSE.txt)

foreach(src ${web_fonts})
  if(NOT EXISTS ${fontsource}/${src})
    message(FATAL_ERROR "${src} is missing from node_modules/@fontsource: run scripts/install-deps.sh (it runs npm ci)")
  endif()
  get_filename_component(name ${src} NAME)
  list(APPEND font_copies ${src}=${name})
endforeach()

foreach(pair ${font_copies} ${font_licences})
  string(REPLACE "=" ";" parts ${pair})
  list(GET parts 0 src)
  list(GET parts 1 name)
  set(out ${TIRN_WEB_GENERATED_ROOT}/web/fonts/${name})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${fontsource}/${src} ${out}
    DEPENDS ${fontsource}/${src} ${CMAKE_SOURCE_DIR}/package-lock.json
    VERBATIM)
  list(APPEND TIRN_WEB_GENERATED web/fonts/${name})
endforeach()
