// The packer and the application's key for distpack's verbs.
#include "UToolPacker.h"

#include "UDist.h"
#include "UFileUtils.h"
#include "UStrongTool.h"
#include "UToolFiles.h"
#include "UToolKeys.h"

namespace distpack {

ComRef<IPacker> LoadPacker() {
    const std::string dll = GetExeFolder() + "PackerLib.dll";
    if (!FileExistsA(dll)) throw Exception(Format("The packer %s is missing beside distpack.exe", dll.c_str()));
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
    if (!FindStrongKey(strongKeyOption.empty() ? std::string() : FullName(strongKeyOption), keyName, strongKey))
        return std::string();
    dp.Verifier().SetStrongKey(strongKey);
    return KeyIdOfKey(strongKey);
}

}  // namespace distpack
