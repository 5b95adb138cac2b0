# cmake -DMODULE=kvdintro_web.js -DDIR=platform/web -DICONS=assets/hicolor -DSITE=site -DVERSION=x.y.z
#       -P make_page.cmake
# Makes the folder that is served, with nothing else in it: index.html (the module's JavaScript
# with the wasm inside as base64, the worklet, the worker and the page's scripts, all inline:
# one file that needs nothing else, from a server or from file://), the web app manifest, the
# service worker that keeps the site for offline use, and the manifest's icons.
cmake_policy(SET CMP0053 NEW)   # @VERSION@ and the like are text to replace, not variables
file(READ ${DIR}/page.html page)
file(READ ${DIR}/worklet.js worklet)
file(READ ${DIR}/worker.js worker)
file(READ ${DIR}/page.js script)
file(READ ${DIR}/player_view.js player)
file(READ ${MODULE} module)
# Inside a script element only "</script" would end it early.
foreach(part worklet worker script player module)
  string(FIND "${${part}}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${part} holds \"</script\", which would end its script element")
  endif()
endforeach()
string(REPLACE "@WORKLET@" "${worklet}" page "${page}")
string(REPLACE "@WORKER@" "${worker}" page "${page}")
string(REPLACE "@PAGE_SCRIPT@" "// kvdintro ${VERSION}\n${script}\n${player}" page "${page}")
string(REPLACE "@MODULE_SCRIPT@" "${module}" page "${page}")
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")

# A fresh folder each time: what an earlier build left there is not served by mistake.
file(REMOVE_RECURSE ${SITE})
file(MAKE_DIRECTORY ${SITE})
file(WRITE ${SITE}/index.html.tmp "${page}")
file(RENAME ${SITE}/index.html.tmp ${SITE}/index.html)
# The service worker's cache is named after the page's own digest: a new page is a new cache,
# and the worker drops the old one.
file(SHA256 ${SITE}/index.html digest)
string(SUBSTRING ${digest} 0 16 digest)
configure_file(${DIR}/sw.js ${SITE}/sw.js @ONLY)
configure_file(${DIR}/manifest.webmanifest ${SITE}/manifest.webmanifest @ONLY)
foreach(size 128 256)
  file(COPY_FILE ${ICONS}/${size}x${size}/apps/kvdintro.png ${SITE}/icon-${size}.png)
endforeach()

set(total 0)
file(GLOB served ${SITE}/*)
foreach(f IN LISTS served)
  file(SIZE ${f} size)
  math(EXPR total "${total} + ${size}")
endforeach()
file(SIZE ${SITE}/index.html size)
message(STATUS "${SITE}/index.html: ${size} bytes; the whole site: ${total} bytes")
