# The single-file Linux launcher (DUNMARR_STATIC_LINUX): the static Qt of
# scripts/linux-qt.sh, and libcurl, nghttp2, OpenSSL, zlib, Boost.URL and the
# C++ runtime linked in, so that the program needs from the system only the C
# library and libgcc_s, X11/xcb, xkbcommon, fontconfig, freetype and OpenGL (README,
# tests/release/static_launcher.sh).
set(default_deps "$ENV{DUNMARR_LINUX_DEPS}")
if(NOT default_deps)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(default_deps "$ENV{XDG_CACHE_HOME}/dunmarr/linux")
  else()
    set(default_deps "$ENV{HOME}/.cache/dunmarr/linux")
  endif()
endif()
set(DUNMARR_LINUX_DEPS "${default_deps}" CACHE PATH
    "Folder prepared by scripts/linux-deps.sh and scripts/linux-qt.sh")
if(NOT EXISTS "${DUNMARR_LINUX_DEPS}/curl/lib/libcurl.a"
   OR NOT EXISTS "${DUNMARR_LINUX_DEPS}/nghttp2/lib/libnghttp2.a")
  message(FATAL_ERROR "No static libcurl in ${DUNMARR_LINUX_DEPS}: run scripts/linux-deps.sh")
endif()
if(DUNMARR_BUILD_WINDOW AND NOT EXISTS "${DUNMARR_LINUX_DEPS}/qt6/lib/cmake/Qt6")
  message(FATAL_ERROR "No static Qt in ${DUNMARR_LINUX_DEPS}/qt6: run scripts/linux-qt.sh")
endif()
list(PREPEND CMAKE_PREFIX_PATH "${DUNMARR_LINUX_DEPS}/qt6")
set(DUNMARR_BUNDLED_CURL ON)

set(OPENSSL_USE_STATIC_LIBS TRUE)
set(Boost_USE_STATIC_LIBS ON)
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
# Debian's libz.a, not the shared one.
set(ZLIB_LIBRARY /usr/lib/x86_64-linux-gnu/libz.a CACHE FILEPATH "zlib, static")
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
add_library(dunmarr_nghttp2 STATIC IMPORTED)
set_target_properties(dunmarr_nghttp2 PROPERTIES
  IMPORTED_LOCATION "${DUNMARR_LINUX_DEPS}/nghttp2/lib/libnghttp2.a")
add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION "${DUNMARR_LINUX_DEPS}/curl/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${DUNMARR_LINUX_DEPS}/curl/include"
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "dunmarr_nghttp2;OpenSSL::SSL;OpenSSL::Crypto;ZLIB::ZLIB;Threads::Threads")

# The C++ runtime of GCC 12 is newer than that of many systems; the programs
# carry their own, without symbols. libgcc_s stays the system's: every Linux
# has it, and GCC 12's static unwinder would need glibc 2.35.
# Each function in a section of its own, as in the static Qt: the linker
# leaves out those nothing calls.
add_compile_options(-ffunction-sections -fdata-sections)
# Optimised for size: the time of the engine goes to the disk, the network
# and OpenSSL's hashing, not to our code (-O3 made the launcher 1.3 MB larger).
add_compile_options($<$<CONFIG:Release>:-Os>)
add_link_options(-static-libstdc++ -Wl,--gc-sections $<$<CONFIG:Release>:-s>)

# The programs handed out get cmake/linux/glibc_2_34.cpp (see there), once the
# directories that define them are read.
function(dunmarr_static_linux_programs)
  foreach(program dunmarr-launcher dunmarr-cli)
    if(TARGET ${program})
      target_sources(${program} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/linux/glibc_2_34.cpp)
      target_link_options(${program} PRIVATE -Wl,--wrap=hypot -Wl,--wrap=hypotf)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL dunmarr_static_linux_programs)
