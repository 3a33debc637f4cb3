# Where the precompiled headers are built. A Clang precompiled header records the path of the
# header it was made from and refuses to load once that path is gone, so one that a compiler
# cache hands to a fresh clone would point into the clone that made it. Built in a folder
# outside the tree, named by everything that shapes its command, every clone with the same
# settings uses the same header: the cache can serve the units that include it, and a fresh
# clone compiles the headers only once. ORBELIN_SHARED_PCH=OFF keeps them inside the build.
# Clones of the same settings may build that folder at the same time: the compiler writes its
# output under a temporary name and renames it, and the content is the same.

# Headers nearly every file includes, precompiled once for all libraries (orbelin_pch).
set(ORBELIN_PCH_HEADERS <QtCore/QString> <QtCore/QObject> <QtCore/QByteArray> <QtCore/QList>
  <vector> <string> <optional> <memory> <functional> <chrono> <nlohmann/json.hpp>
  <qcoro/qcorotask.h>)
# The widgets' own: they compile with hidden visibility (they end up in the app's shared
# library), which a precompiled header must share, and nearly all of them parse QtWidgets.
set(ORBELIN_WIDGETS_PCH_HEADERS ${ORBELIN_PCH_HEADERS} <QtGui/QPainter> <QtWidgets/QWidget>
  <QtWidgets/QLabel> <QtWidgets/QBoxLayout> <QtWidgets/QAbstractButton>)
# The headers every test includes. <QtTest/QtTest> itself stays out: what it declares depends
# on whether the test links Qt's Gui or Widgets, but the QtCore module header it pulls in is
# most of its cost.
set(ORBELIN_TEST_PCH_HEADERS ${ORBELIN_PCH_HEADERS} <QtCore/QtCore> <QtNetwork/QNetworkReply>)
# The development server's (it shares no code with the app, so not the libraries' header).
set(ORBELIN_DEVSERVER_PCH_HEADERS <QtCore/QString> <QtCore/QObject> <QtCore/QByteArray> <vector>
  <string> <optional> <memory> <functional> <nlohmann/json.hpp> <QtNetwork/QTcpSocket>)

option(ORBELIN_SHARED_PCH "Build the precompiled headers in a folder shared by clones" ON)
set(ORBELIN_PCH_ROOT "" CACHE PATH "Folder of the shared precompiled headers (empty: the user's cache folder)")

function(_orbelin_pch_folder out)
  if(NOT ORBELIN_SHARED_PCH OR NOT CCACHE_PROGRAM)
    set(${out} ${CMAKE_BINARY_DIR}/pch PARENT_SCOPE)
    return()
  endif()
  set(root "${ORBELIN_PCH_ROOT}")
  if(root STREQUAL "")
    if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
      set(root $ENV{XDG_CACHE_HOME}/orbelin/pch)
    else()
      set(root $ENV{HOME}/.cache/orbelin/pch)
    endif()
  endif()
  # Everything the headers' commands come from: the files that set the flags, the compiler,
  # the build type and options, the libraries' versions.
  set(inputs)
  foreach(file CMakeLists.txt cmake/OrbelinOptions.cmake cmake/OrbelinPch.cmake
      cmake/pch/CMakeLists.txt)
    file(SHA256 ${PROJECT_SOURCE_DIR}/${file} digest)
    list(APPEND inputs ${digest})
  endforeach()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  get_cmake_property(variables VARIABLES)
  foreach(variable ${variables})
    if(variable MATCHES "^ORBELIN_" AND NOT variable MATCHES "^ORBELIN_PCH_ROOT$")
      list(APPEND inputs "${variable}=${${variable}}")
    endif()
  endforeach()
  list(APPEND inputs ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_VERSION} ${CMAKE_BUILD_TYPE}
    "${CMAKE_CXX_FLAGS}" "${CMAKE_CXX_FLAGS_${config}}" ${CMAKE_GENERATOR} ${CMAKE_VERSION}
    ${Qt6_VERSION} ${QCoro6_VERSION} ${nlohmann_json_VERSION} ${Qt6_DIR})
  string(SHA256 key "${inputs}")
  string(SUBSTRING ${key} 0 20 key)
  set(${out} ${root}/${key} PARENT_SCOPE)
endfunction()

# Folders of settings no configure has used for 30 days go; each holds a few hundred MB.
function(_orbelin_prune_pch_folders folder)
  get_filename_component(root ${folder} DIRECTORY)
  file(TOUCH ${folder}/last-used)
  string(TIMESTAMP now "%s" UTC)
  file(GLOB stamps ${root}/*/last-used)
  foreach(stamp ${stamps})
    file(TIMESTAMP ${stamp} used "%s" UTC)
    math(EXPR age "${now} - ${used}")
    if(age GREATER 2592000)
      get_filename_component(old ${stamp} DIRECTORY)
      file(REMOVE_RECURSE ${old})
    endif()
  endforeach()
endfunction()

_orbelin_pch_folder(ORBELIN_PCH_DIR)
if(NOT ORBELIN_PCH_DIR STREQUAL "${CMAKE_BINARY_DIR}/pch")
  file(MAKE_DIRECTORY ${ORBELIN_PCH_DIR})
  _orbelin_prune_pch_folders(${ORBELIN_PCH_DIR})
endif()
add_subdirectory(${PROJECT_SOURCE_DIR}/cmake/pch ${ORBELIN_PCH_DIR} EXCLUDE_FROM_ALL)
