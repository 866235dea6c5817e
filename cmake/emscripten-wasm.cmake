# WebAssembly with Debian's emscripten: the core (project/, lighting/) for the
# browser page, and the lighting and round-trip tests under Node. No threads:
# the page lights in one Web Worker, on the portable lane kernel.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# The core catches std::bad_alloc and its own exceptions; emscripten's
# default would abort at the first throw instead. The memory grows with the
# project, as a native heap would.
set(vesmarel_wasm_flags "-sDISABLE_EXCEPTION_CATCHING=0")
set(CMAKE_C_FLAGS_INIT "${vesmarel_wasm_flags}")
set(CMAKE_CXX_FLAGS_INIT "${vesmarel_wasm_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${vesmarel_wasm_flags} -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB")

# Debian's emscripten runs its JavaScript tools with node-acorn from
# /usr/share/nodejs, where Debian's node looks and another node may not.
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
