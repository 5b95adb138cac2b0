# cmake -DMODULE=kvdintro_web.js -DDIR=platform/web -DOUT=index.html -DVERSION=x.y.z -P make_page.cmake
# Folds the module's JavaScript (the wasm inside it, base64), the worklet and the page's script
# into page.html: one file that needs nothing else, from a server or from file://.
file(READ ${DIR}/page.html page)
file(READ ${DIR}/worklet.js worklet)
file(READ ${DIR}/page.js script)
file(READ ${MODULE} module)
# Inside a script element only "</script" would end it early.
foreach(part worklet script module)
  string(FIND "${${part}}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${part} holds \"</script\", which would end its script element")
  endif()
endforeach()
string(REPLACE "@WORKLET@" "${worklet}" page "${page}")
string(REPLACE "@PAGE_SCRIPT@" "// kvdintro ${VERSION}\n${script}" page "${page}")
string(REPLACE "@MODULE_SCRIPT@" "${module}" page "${page}")
file(WRITE ${OUT}.tmp "${page}")
file(RENAME ${OUT}.tmp ${OUT})
file(SIZE ${OUT} size)
message(STATUS "${OUT}: ${size} bytes")
