# The levels of lib/utils, lowest first, one sub-folder each: the platform layer
# (exceptions, text, handles, COM references, the unit table), COM support, streams and
# files, configuration (ini files, variables, mount parameters), integrity (checksums,
# versions, signatures, the packer's interface). A unit includes only its own level and
# those below; tests/layers/check-layers.py reads this list and checks it.
set(ORVEL_UTILS_LEVELS core com files config integrity)
# Their folders, for the include path of every build that compiles units of lib/utils.
set(ORVEL_UTILS_INCLUDES)
foreach(level IN LISTS ORVEL_UTILS_LEVELS)
  list(APPEND ORVEL_UTILS_INCLUDES ${CMAKE_CURRENT_LIST_DIR}/${level})
endforeach()
