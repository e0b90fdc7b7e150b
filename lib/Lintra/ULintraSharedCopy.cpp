// The copy of distributives from the registry's shared folder during initialisation.
// Not built yet: a registry that names a shared folder is refused clearly.
#include "ULintra.h"

void TLintraFactory::CopyFromSharedPath(const std::string& fileSpec, const std::string&) {
    throw ELintraError(Format("TLintraFactory.Init: the copy from the shared path \"%s\" is not available in this "
                              "build (%s)",
                              FSharedPath.c_str(), fileSpec.c_str()));
}
