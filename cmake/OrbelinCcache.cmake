# Compiler cache.
# ccache, set up so that a fresh clone in another folder hits the entries of an earlier one:
# paths below the source tree are hashed relative to it (the build folder must lie inside it),
# the working folder is left out of the hash, and precompiled headers may be cached. The
# cache keeps to ORBELIN_CCACHE_SIZE (a sanitized tree is about 4 GB, and clones of older
# commits keep theirs); CCACHE_DISABLE=1 turns it off for a cold measurement.
# The inode cache keeps the hashes of headers that did not change (Qt's, the standard
# library's), so a hit no longer re-reads them: about 0.25 s -> 0.08 s per hit.
# Kept out of OrbelinOptions so a change here does not move the shared header key.
find_program(CCACHE_PROGRAM ccache)
set(ORBELIN_CCACHE_SIZE 12G CACHE STRING "Size limit of the compiler cache")
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=true
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    CCACHE_INODECACHE=true
    CCACHE_MAXSIZE=${ORBELIN_CCACHE_SIZE} ${CCACHE_PROGRAM})
endif()
