# Project-wide compile settings: strict Qt, warnings, optional sanitizers.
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
# Everything compiles with -pthread, as GStreamer's flags ask: a precompiled header is only
# taken by units compiled with the same thread setting.
target_compile_options(orbelin_options INTERFACE -pthread)
target_link_options(orbelin_options INTERFACE -pthread)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Without a timestamp in Clang's precompiled headers, ccache can cache the units using them.
  target_compile_options(orbelin_options INTERFACE "SHELL:-Xclang -fno-pch-timestamp")
endif()
if(ORBELIN_SANITIZE)
  target_compile_options(orbelin_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(orbelin_options INTERFACE -fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Clang 14 cannot emit the function-type check's data for coroutine frames; GCC has no
    # such check, so both compilers sanitize the same set.
    target_compile_options(orbelin_options INTERFACE -fno-sanitize=function)
  endif()
  # The test build: line tables are enough for sanitizer reports and cut compile and link
  # time; a plain Debug build keeps full debug information.
  target_compile_options(orbelin_options INTERFACE $<$<CONFIG:Debug>:-g1>)
endif()

# The fastest linker found: mold, else lld (both link the sanitized test programs several
# times faster than the default linker; docs/build.md has the figures).
find_program(ORBELIN_MOLD mold)
find_program(ORBELIN_LLD ld.lld)
if(ORBELIN_MOLD)
  add_link_options(-fuse-ld=mold)
elseif(ORBELIN_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Unity builds: each library compiles in batches of files, so the headers they share are
# parsed once per batch. Every target made after this gets it; a file that cannot share a
# batch sets SKIP_UNITY_BUILD_INCLUSION and says why.
option(ORBELIN_UNITY_BUILD "Compile the libraries in batches of files" ON)
set(ORBELIN_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch")
set(CMAKE_UNITY_BUILD ${ORBELIN_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${ORBELIN_UNITY_BATCH_SIZE})

# orbelin_precompile(<target>): the libraries' precompiled headers for a target of its own
# making; it must see Qt Core, QCoro and nlohmann_json. A target with hidden visibility (the
# widgets) gets the widgets' header and must see Qt Widgets.
function(orbelin_precompile target)
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  if(visibility STREQUAL "hidden")
    target_precompile_headers(${target} REUSE_FROM orbelin_widgets_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM orbelin_pch)
  endif()
endfunction()

# orbelin_library(<name> DIR <dir> RANK <n> [EXCLUDE <sub-folders...>] LINKS <libs...>): a
# static library from every .cpp in DIR, leaving out widgets/ sub-folders (widgets go into the
# app shared library only) and the named sub-folders (libraries of their own). RANK places it
# in the layers: it may link only libraries of a lower rank (scripts/check-layers).
function(orbelin_library name)
  cmake_parse_arguments(ARG "" "DIR;RANK" "LINKS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/widgets/")
  foreach(sub ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "/${ARG_DIR}/${sub}/")
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/app)
  target_link_libraries(${name} PUBLIC orbelin_options ${ARG_LINKS})
  orbelin_rank(${name} "${ARG_RANK}" "${ARG_DIR}")
  orbelin_precompile(${name})
endfunction()

# orbelin_rank(<target> <rank> <folder>): the target's place in the layers, which the layer
# graph hands to scripts/check-layers (and the library table in docs/architecture.md states).
function(orbelin_rank target rank folder)
  if(NOT rank MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${target}: RANK <number> is required")
  endif()
  set_target_properties(${target} PROPERTIES ORBELIN_RANK ${rank} ORBELIN_FOLDER "${folder}")
endfunction()

include(OrbelinTests)
