// The integrity check of the registered files during initialisation. Not built yet: a
// file that the decision's first step marks for checking is reported as not checkable.
#include "ULintra.h"

#include "UFileUtils.h"

void TLintraFactory::CheckFileIntegrity(const TFileCheckContext& ctx) {
    const bool needsCheck =
        ctx.FullCheck || ctx.LoaderVersion != ctx.UnpackedVersion || !FileExistsA(ctx.FileSpec);
    if (needsCheck)
        throw ELintraError(Format("TLintraFactory.Init: the integrity check of %s is not available in this build",
                                  ctx.FileSpec.c_str()));
}

bool TLintraFactory::CheckFileCRCAndSize(const std::string& fileSpec, IXMLDOMNode*) {
    throw ELintraError(Format("TLintraFactory.CheckFileCRCAndSize: not available in this build (%s)",
                              fileSpec.c_str()));
}

void TLintraFactory::CheckIntegrity(const std::string& fileSpec, const std::string&, bool) {
    throw ELintraError(Format("TLintraFactory.CheckIntegrity: not available in this build (%s)", fileSpec.c_str()));
}
