// The packer and the application's key for distpack's verbs.
#include "UToolPacker.h"

#include "UDist.h"
#include "UKeyTool.h"
#include "UFileUtils.h"
#include "UStrongTool.h"
#include "UToolFiles.h"
#include "UToolKeys.h"

namespace distpack {

const char kPackerVariable[] = "DISTPACK_PACKER", kPackerDllName[] = "PackerLib.dll";

ComRef<IPacker> LoadPacker() {
    // Named in the environment (scripts/orvel.sh names the build's), else beside the program.
    char named[MAX_PATH + 1] = "";
    const DWORD n = GetEnvironmentVariableA(kPackerVariable, named, sizeof named);
    if (n > 0 && n < sizeof named) {
        const std::string dll = FullName(named);
        if (!FileExistsA(dll))
            throw Exception(Format("%s names %s, which does not exist; it names the packer library %s", kPackerVariable,
                                   dll.c_str(), kPackerDllName));
        return CreatePackerFromFile(dll);
    }
    const std::string dll = GetExeFolder() + kPackerDllName;
    if (!FileExistsA(dll))
        throw Exception(
            Format("The packer library %s is missing: put %s into %s (the folder of distpack.exe), or "
                   "name it in the environment variable %s",
                   kPackerDllName, kPackerDllName, GetExeFolder().c_str(), kPackerVariable));
    return CreatePackerFromFile(dll);
}

std::string LoadAppKey(TDistPacker& dp, const std::string& keyOption, const std::string& strongKeyOption,
                       const std::string& appDir) {
    std::string keyName;
    if (!keyOption.empty()) {
        keyName = ExistingFile(keyOption);
    } else {
        keyName = appDir + kLoaderExeName;
        if (!FileExistsA(keyName))
            throw Exception(
                Format("File %s not found: the application's public key is read from its %s; give "
                       "--key PUBLIC.KEY (or the %s that holds it)",
                       keyName.c_str(), kLoaderExeName, kLoaderExeName));
    }
    LoadKey(*dp.DigSign().PublicKey(), ReadKeyRecord(keyName), keyName);
    if (IsPrivateKey(dp.DigSign().PublicKeyValue()))
        throw Exception(Format("%s holds a private key; give the public key", keyName.c_str()));
    strongsign::TPublicKey strongKey;
    if (FindStrongKey(strongKeyOption.empty() ? std::string() : FullName(strongKeyOption), keyName, strongKey)) {
        dp.Verifier().SetStrongKey(strongKey);
        return KeyIdOfKey(strongKey);
    }
    // A loader with root keys and no strong key: the statement of signing keys in the
    // application's .dist decides, as at start-up (the tool never raises its record).
    keystatement::TPublicKeyList roots;
    if (strongKeyOption.empty() && IsProgramFile(keyName) && ReadRootPublicKeys(keyName, roots))
        dp.Verifier().SetRootKeys(roots, GetDefaultDistDir(appDir) + ".dist\\", false);
    return std::string();
}

}  // namespace distpack
