# The WebAssembly build (the `web` preset, emscripten's toolchain): fernc and
# fernvm from the same sources as the native programs, as ES modules that a
# Web Worker (or node, in the tests) instantiates once per run, and the
# playground page built with Vite into build/web/site/.
#
# The browser gives a program a small native stack, so the compiler's
# nesting budget is a fixed number of units here. In a chromium worker the
# stack first ran out at about 1,000 units (nested indexing a[a[...]]; other
# shapes later), so 400 leaves room for other browsers and machines.
# Exceptions are WebAssembly's own (-fwasm-exceptions, in the preset):
# emscripten's JavaScript-based ones cost several times the stack per call.
set(FERN_WEB_NESTING_UNITS 400 CACHE STRING "Nesting budget of the WebAssembly compiler, in units")
target_compile_definitions(fernlib PUBLIC FERN_NESTING_UNITS=${FERN_WEB_NESTING_UNITS})

# Parts of C++20 that the C++ library of Debian's emscripten lacks; each
# header there defers to the library's own where it has one.
target_include_directories(fernlib SYSTEM BEFORE PUBLIC ${CMAKE_SOURCE_DIR}/web/compat)

set(FERN_WASM_DIR ${CMAKE_BINARY_DIR}/wasm)
set(FERN_WASM_COMMON
    -sMODULARIZE=1 -sEXPORT_ES6=1 -sINVOKE_RUN=0 -sEXIT_RUNTIME=1
    -sENVIRONMENT=web,worker,node -sFILESYSTEM=1
    "-sEXPORTED_RUNTIME_METHODS=['callMain','FS']"
    -sALLOW_MEMORY_GROWTH=1 -sABORTING_MALLOC=0 -sINITIAL_MEMORY=33554432
    -sTOTAL_STACK=8388608)
# The page shows a program's output while it runs: the machine writes it
# out line by line.
target_compile_definitions(fernvmlib PUBLIC FERN_VM_FLUSH_LINES)
# The machine reserves its stacks up front (several hundred MiB of address
# space); its memory limit is that of the page's machine.
set(FERN_WEB_VM_MEMORY 1073741824 CACHE STRING "Memory limit of the WebAssembly machine, in bytes")

# The page's compiler: fernc's own main, which can also say where each line
# of the assembly came from (web/fernc_web.cpp).
set_property(TARGET fernc PROPERTY SOURCES ${CMAKE_SOURCE_DIR}/web/fernc_web.cpp)

foreach(program fernc fernvm)
  set_target_properties(${program} PROPERTIES SUFFIX ".mjs" RUNTIME_OUTPUT_DIRECTORY ${FERN_WASM_DIR})
  target_link_options(${program} PRIVATE ${FERN_WASM_COMMON})
endforeach()
target_link_options(fernc PRIVATE -sEXPORT_NAME=createFernc -sMAXIMUM_MEMORY=1073741824)
target_link_options(fernvm PRIVATE -sEXPORT_NAME=createFernvm -sMAXIMUM_MEMORY=${FERN_WEB_VM_MEMORY})

# The page: npm packages from package-lock.json (npm ci, again only when the
# lock changes), then Vite's build into build/web/site/.
find_program(NPM npm REQUIRED)
set(FERN_WEB_STAMP ${CMAKE_BINARY_DIR}/npm-ci.stamp)
add_custom_command(OUTPUT ${FERN_WEB_STAMP}
                   COMMAND ${NPM} ci --no-audit --no-fund
                   COMMAND ${CMAKE_COMMAND} -E touch ${FERN_WEB_STAMP}
                   DEPENDS ${CMAKE_SOURCE_DIR}/web/package-lock.json
                   WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web
                   COMMENT "Installing the page's npm packages (npm ci)")
file(GLOB FERN_WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/src/*
     ${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_SOURCE_DIR}/web/vite.config.js ${CMAKE_SOURCE_DIR}/examples/*.fern)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/site/index.html
                   COMMAND ${CMAKE_COMMAND} -E env FERN_WASM_DIR=${FERN_WASM_DIR} FERN_SITE_DIR=${CMAKE_BINARY_DIR}/site FERN_NESTING_UNITS=${FERN_WEB_NESTING_UNITS} ${NPM} run build
                   DEPENDS ${FERN_WEB_STAMP} ${FERN_WEB_SOURCES} fernc fernvm
                   WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web
                   COMMENT "Building the page into ${CMAKE_BINARY_DIR}/site (Vite)")
add_custom_target(site ALL DEPENDS ${CMAKE_BINARY_DIR}/site/index.html)
