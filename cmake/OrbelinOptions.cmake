# Project-wide compile settings: strict Qt, warnings, optional sanitizers, ccache.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

option(ORBELIN_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)

set(ORBELIN_API_BASE_URL "https://api.orbelin.example" CACHE STRING "Backend API base URL (https only)")
set(ORBELIN_DEV_CA_FILE "" CACHE FILEPATH "Development only: an extra CA certificate the API client trusts (empty in releases)")
set(ORBELIN_SUPPORT_EMAIL "support@orbelin.example" CACHE STRING "Support e-mail address shown in account texts")
set(ORBELIN_WEB_HOST "orbelin.example" CACHE STRING "Maker's web host (host name, optionally :port) for legal pages and device-link QR codes")
set(ORBELIN_IDENTITY_API_KEY "" CACHE STRING "Web API key of the identity provider project (a build setting; never logged)")
set(ORBELIN_IDENTITY_ACCOUNTS_HOST "https://identitytoolkit.googleapis.com" CACHE STRING "Identity provider accounts API origin")
set(ORBELIN_IDENTITY_TOKEN_HOST "https://securetoken.googleapis.com" CACHE STRING "Identity provider secure-token API origin")
set(ORBELIN_GOOGLE_AUTH_HOST "https://accounts.google.com" CACHE STRING "Google OAuth authorisation origin")
set(ORBELIN_GOOGLE_TOKEN_HOST "https://oauth2.googleapis.com" CACHE STRING "Google OAuth token origin")
set(ORBELIN_GOOGLE_CLIENT_ID "" CACHE STRING "Desktop OAuth client id of the Google project (never logged)")
set(ORBELIN_GOOGLE_CLIENT_SECRET "" CACHE STRING "Desktop OAuth client secret of the Google project (never logged)")
set(ORBELIN_APPLE_AUTH_HOST "https://appleid.apple.com" CACHE STRING "Apple sign-in authorisation origin")
set(ORBELIN_APPLE_SERVICE_ID "qz.orbelin.app.signin" CACHE STRING "Apple sign-in service identifier")
set(ORBELIN_WEB_ORIGIN "" CACHE STRING "Origin of the maker's web host for the Apple callback (empty: https:// + ORBELIN_WEB_HOST)")

add_library(orbelin_options INTERFACE)
target_compile_definitions(orbelin_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_NO_KEYWORDS
  QT_STRICT_ITERATORS
  $<$<CONFIG:Release>:QT_NO_DEBUG_OUTPUT>
)
target_compile_options(orbelin_options INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
if(ORBELIN_SANITIZE)
  target_compile_options(orbelin_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(orbelin_options INTERFACE -fsanitize=address,undefined)
  # The test build: line tables are enough for sanitizer reports and cut compile and link
  # time; a plain Debug build keeps full debug information.
  target_compile_options(orbelin_options INTERFACE $<$<CONFIG:Debug>:-g1>)
endif()

# lld links the sanitized test programs about three times faster than the default linker.
find_program(ORBELIN_LLD ld.lld)
if(ORBELIN_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Headers nearly every file includes; precompiled once per library.
set(ORBELIN_PCH_HEADERS <QtCore/QString> <QtCore/QObject> <QtCore/QByteArray> <QtCore/QList>
  <vector> <string> <optional> <memory> <functional> <chrono> <nlohmann/json.hpp>
  <qcoro/qcorotask.h>)

# orbelin_library(<name> DIR <dir> LINKS <libs...>): a static library from every .cpp in
# DIR, leaving out widgets/ sub-folders (widgets go into the app shared library only).
function(orbelin_library name)
  cmake_parse_arguments(ARG "" "DIR" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/widgets/")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/app)
  target_link_libraries(${name} PUBLIC orbelin_options ${ARG_LINKS})
  target_precompile_headers(${name} PRIVATE ${ORBELIN_PCH_HEADERS})
endfunction()

# orbelin_add_test(<name> SOURCES <files...> LINKS <libs...> [LABEL unit|integration|ui])
function(orbelin_add_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LINKS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE orbelin_options Qt6::Test ${ARG_LINKS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0;QT_LOGGING_RULES=*.debug=false")
endfunction()
