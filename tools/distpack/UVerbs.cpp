// The verbs of distpack.exe, in the order "distpack help" lists them. A verb is a file of
// its own (UVerb<Name>.cpp, its options and function in UVerb<Name>.h) and one line here.
#include "UCommandLine.h"
#include "UKeyTool.h"
#include "UVerbCheck.h"
#include "UVerbKeyGen.h"
#include "UVerbKeyResource.h"
#include "UVerbLint.h"
#include "UVerbManifest.h"
#include "UVerbPack.h"
#include "UVerbPublish.h"
#include "UVerbVerify.h"

namespace distpack {

void AddVerbs(TCommandLine& line) {
    AddKeyGen(line);
    AddPack(line);
    AddVerify(line);
    AddCheck(line);
    AddEmbedKey(line);
    AddExtractKey(line);
    AddManifest(line);
    AddLint(line);
    AddKeys(line);
    AddPublish(line);
}

}  // namespace distpack
