# AUTOMOC runs moc through cmake/moc_cache.py.in: without the compiler's own include folders
# (moc's output does not depend on them, and walking them was most of its time), and with
# its output reused by content across build folders and clones. ORBELIN_MOC_CACHE=OFF runs
# moc as Qt ships it.
option(ORBELIN_MOC_CACHE "Run moc through the project's caching wrapper" ON)
find_package(Python3 COMPONENTS Interpreter)
if(NOT ORBELIN_MOC_CACHE OR NOT Python3_Interpreter_FOUND OR NOT TARGET Qt6::moc)
  return()
endif()

get_target_property(ORBELIN_MOC_REAL Qt6::moc IMPORTED_LOCATION)
if(NOT ORBELIN_MOC_REAL)
  get_target_property(configs Qt6::moc IMPORTED_CONFIGURATIONS)
  list(GET configs 0 config)
  get_target_property(ORBELIN_MOC_REAL Qt6::moc IMPORTED_LOCATION_${config})
endif()
if(NOT ORBELIN_MOC_REAL OR NOT EXISTS "${ORBELIN_MOC_REAL}")
  return()
endif()

set(ORBELIN_MOC_SKIPPED_DIRS "${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES}")
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(ORBELIN_MOC_CACHE_ROOT $ENV{XDG_CACHE_HOME}/orbelin/moc)
else()
  set(ORBELIN_MOC_CACHE_ROOT $ENV{HOME}/.cache/orbelin/moc)
endif()

set(wrapper ${PROJECT_BINARY_DIR}/moc-cached)
configure_file(${CMAKE_CURRENT_LIST_DIR}/moc_cache.py.in ${wrapper} @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
execute_process(COMMAND ${Python3_EXECUTABLE} ${wrapper} --orbelin-prune)

set_target_properties(Qt6::moc PROPERTIES IMPORTED_LOCATION ${wrapper})
get_target_property(configs Qt6::moc IMPORTED_CONFIGURATIONS)
foreach(config ${configs})
  set_target_properties(Qt6::moc PROPERTIES IMPORTED_LOCATION_${config} ${wrapper})
endforeach()
