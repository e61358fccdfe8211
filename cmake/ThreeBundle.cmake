# Bundles three.js from node_modules into the one self-contained, minified ES module the
# browser client loads as "/three.module.min.js". The output goes to a folder in the build
# tree that is embedded as a second asset root; it is never committed.
#
# Sets TIRN_WEB_GENERATED_ROOT and TIRN_WEB_GENERATED (paths relative to that root).
set(TIRN_WEB_GENERATED_ROOT ${CMAKE_BINARY_DIR}/generated/web-assets)
set(TIRN_WEB_GENERATED web/three.module.min.js)

set(three_entry ${CMAKE_SOURCE_DIR}/node_modules/three/build/three.module.js)
set(esbuild ${CMAKE_SOURCE_DIR}/node_modules/.bin/esbuild)
if(NOT EXISTS ${three_entry} OR NOT EXISTS ${esbuild})
  message(FATAL_ERROR "three.js or esbuild is missing from node_modules: run scripts/install-deps.sh (it runs npm ci)")
endif()

set(three_bundle ${TIRN_WEB_GENERATED_ROOT}/web/three.module.min.js)
add_custom_command(
  OUTPUT ${three_bundle}
  COMMAND ${esbuild} ${three_entry} --bundle --minify --format=esm --log-level=warning
          --outfile=${three_bundle}
  DEPENDS ${three_entry} ${CMAKE_SOURCE_DIR}/package-lock.json
  COMMENT "Bundling three.js into web/three.module.min.js"
  VERBATIM)
