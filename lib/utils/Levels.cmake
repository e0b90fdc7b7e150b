# The levels of lib/utils, lowest first, one sub-folder each: the platform layer
# (exceptions, text, handles, COM references, the unit table), COM support, streams and
# files, configuration (ini files, variables, mount parameters), integrity (checksums,
# versions, signatures, the packer's interface). Each level's build target sees only its
# own folder and those of the levels it uses (ORVEL_UTILS_USES_<level>), so a unit that
# includes a header of any other level does not compile; tests/layers/check-layers.py
# reads this list too.
set(ORVEL_UTILS_LEVELS core com files config integrity)
set(ORVEL_UTILS_USES_core)
set(ORVEL_UTILS_USES_com core)
set(ORVEL_UTILS_USES_files core)
set(ORVEL_UTILS_USES_config core files)
set(ORVEL_UTILS_USES_integrity core com files)
# Every level's folder, for the native builds of the portable core (tests/native,
# tests/fuzz), which compile single units outside the cross build.
set(ORVEL_UTILS_INCLUDES)
foreach(level IN LISTS ORVEL_UTILS_LEVELS)
  list(APPEND ORVEL_UTILS_INCLUDES ${CMAKE_CURRENT_LIST_DIR}/${level})
endforeach()
