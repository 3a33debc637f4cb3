# AUTOMOC runs moc through cmake/moc_cache.py.in: without the compiler's own include folders
# (moc's output does not depend on them, and walking them was most of its time), and with
# its output reused by content across build folders and clones. ORBELIN_MOC_CACHE=OFF runs
# moc as Qt ships it.
option(ORBELIN_MOC_CACHE "Run moc through the project's caching wrapper" ON)
# moc includes the header by its path below the target's include folder ("-p players"), not
# by a path relative to its output folder, so its output is the same in every build folder
# and the cache may serve it to any of them.
set(CMAKE_AUTOMOC_PATH_PREFIX ON)
# The system's interpreter, started without site packages: a version manager's shim in front
# of it costs more than moc itself.
find_program(orbelin_moc_python python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT orbelin_moc_python)
  find_program(orbelin_moc_python python3)
endif()
if(NOT ORBELIN_MOC_CACHE OR NOT orbelin_moc_python OR NOT TARGET Qt6::moc)
  return()
endif()

get_target_property(orbelin_moc_real Qt6::moc IMPORTED_LOCATION)
if(NOT orbelin_moc_real)
  get_target_property(configs Qt6::moc IMPORTED_CONFIGURATIONS)
  list(GET configs 0 config)
  get_target_property(orbelin_moc_real Qt6::moc IMPORTED_LOCATION_${config})
endif()
if(NOT orbelin_moc_real OR NOT EXISTS "${orbelin_moc_real}")
  return()
endif()

set(orbelin_moc_skipped_dirs "${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES}")
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(orbelin_moc_cache_root $ENV{XDG_CACHE_HOME}/orbelin/moc)
else()
  set(orbelin_moc_cache_root $ENV{HOME}/.cache/orbelin/moc)
endif()

set(wrapper ${PROJECT_BINARY_DIR}/moc-cached)
configure_file(${CMAKE_CURRENT_LIST_DIR}/moc_cache.py.in ${wrapper} @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
execute_process(COMMAND ${wrapper} --orbelin-prune)

set_target_properties(Qt6::moc PROPERTIES IMPORTED_LOCATION ${wrapper})
get_target_property(configs Qt6::moc IMPORTED_CONFIGURATIONS)
foreach(config ${configs})
  set_target_properties(Qt6::moc PROPERTIES IMPORTED_LOCATION_${config} ${wrapper})
endforeach()
