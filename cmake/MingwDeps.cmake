# The libraries of the cross build for Windows with Debian's mingw-w64, which
# Debian has no mingw build of: libcurl, libnghttp2, OpenSSL's libcrypto and
# the header folder prepared by scripts/windows-deps.sh, Boost.URL compiled
# from its headers, GoogleTest from Debian's source. Defines the targets the
# native builds get from find_package.
set(default_deps "$ENV{DUNMARR_WINDOWS_DEPS}")
if(NOT default_deps)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(default_deps "$ENV{XDG_CACHE_HOME}/dunmarr/mingw")
  else()
    set(default_deps "$ENV{HOME}/.cache/dunmarr/mingw")
  endif()
endif()
set(DUNMARR_WINDOWS_DEPS "${default_deps}" CACHE PATH
    "Folder prepared by scripts/windows-deps.sh for the mingw-w64 build")
if(NOT EXISTS "${DUNMARR_WINDOWS_DEPS}/prefix/lib/libcurl.a"
   OR NOT EXISTS "${DUNMARR_WINDOWS_DEPS}/nghttp2/lib/libnghttp2.a"
   OR NOT EXISTS "${DUNMARR_WINDOWS_DEPS}/openssl/lib/libcrypto.a"
   OR NOT EXISTS "${DUNMARR_WINDOWS_DEPS}/include/boost"
   OR NOT EXISTS "${DUNMARR_WINDOWS_DEPS}/include/httplib.h")
  message(FATAL_ERROR "No libraries for the Windows build in ${DUNMARR_WINDOWS_DEPS}: "
                      "run scripts/windows-deps.sh")
endif()

# libnghttp2, static: libcurl's HTTP/2.
add_library(dunmarr_nghttp2 STATIC IMPORTED)
set_target_properties(dunmarr_nghttp2 PROPERTIES
  IMPORTED_LOCATION "${DUNMARR_WINDOWS_DEPS}/nghttp2/lib/libnghttp2.a"
  INTERFACE_COMPILE_DEFINITIONS NGHTTP2_STATICLIB)

# libcurl, static, with Schannel, HTTP/2 and the threaded name resolver.
add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION "${DUNMARR_WINDOWS_DEPS}/prefix/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${DUNMARR_WINDOWS_DEPS}/prefix/include"
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "dunmarr_nghttp2;ws2_32;crypt32;bcrypt;advapi32")

# OpenSSL's libcrypto, static.
add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES
  IMPORTED_LOCATION "${DUNMARR_WINDOWS_DEPS}/openssl/lib/libcrypto.a"
  INTERFACE_INCLUDE_DIRECTORIES "${DUNMARR_WINDOWS_DEPS}/openssl/include"
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;advapi32;user32")

# Header-only libraries from a folder that holds just them: /usr/include itself
# would put the build machine's C headers before mingw's. System headers, so
# that their warnings do not fail the build.
add_library(dunmarr_mingw_headers INTERFACE)
target_include_directories(dunmarr_mingw_headers SYSTEM INTERFACE "${DUNMARR_WINDOWS_DEPS}/include")
add_library(nlohmann_json::nlohmann_json ALIAS dunmarr_mingw_headers)
set(RAPIDJSON_INCLUDE_DIRS "${DUNMARR_WINDOWS_DEPS}/include")

add_library(dunmarr_boost_url STATIC ${CMAKE_CURRENT_LIST_DIR}/mingw/boost_url.cpp)
target_compile_definitions(dunmarr_boost_url PUBLIC BOOST_URL_STATIC_LINK BOOST_URL_NO_LIB)
target_link_libraries(dunmarr_boost_url PUBLIC dunmarr_mingw_headers)
add_library(Boost::url ALIAS dunmarr_boost_url)

# cpp-httplib for the tests' fake service.
add_library(dunmarr_httplib INTERFACE)
target_link_libraries(dunmarr_httplib INTERFACE dunmarr_mingw_headers ws2_32 crypt32)
add_library(PkgConfig::HTTPLIB ALIAS dunmarr_httplib)

if(DUNMARR_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
