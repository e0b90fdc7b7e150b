// distpack keygen: a new key pair.
#include "UVerbKeyGen.h"

#include "UReport.h"
#include "UToolFiles.h"
#include "UToolKeys.h"

#include "UDigSign.h"
#include "UFileUtils.h"
#include "UStream.h"
#include "UKeyTool.h"
#include "UStrongTool.h"

namespace distpack {

int KeyGen(const TKeyGenOptions& o) {
    if (o.Root) return KeyGenRoot(o.Dir, o.Force, ReadPassphrase(o.Passphrase.File, o.Passphrase.Env));
    const std::string dir = AddPathDelimiter(FullName(o.Dir));
    const std::string privateName = dir + "private.key", publicName = dir + "public.key";
    const std::string strongPrivateName = dir + kStrongPrivateKeyName, strongPublicName = dir + kStrongPublicKeyName;
    for (const std::string* name : {&privateName, &publicName, &strongPrivateName, &strongPublicName})
        if (FileOrDirExists(*name) && !o.Force)
            throw Exception(
                Format("%s already exists; --force replaces it (distributives signed with it then need "
                       "the new public key)",
                       name->c_str()));
    const std::optional<std::string> passphrase = ReadPassphrase(o.Passphrase.File, o.Passphrase.Env);
    CheckDirAccess(dir);
    TRSASSA sign;
    sign.GenerateKeys();
    TMemoryStream privateRecord, publicRecord;
    sign.PrivateKey()->SaveToStream(privateRecord);
    sign.PublicKey()->SaveToStream(publicRecord);
    // Both records are written whole before either replaces its file: an old private key
    // is never left without its public key, nor the reverse.
    const TNewStrongPair strong = MakeStrongPair(passphrase);
    const auto privateFile = NewFile(
        privateName, passphrase ? SealKeyRecord(privateRecord.Bytes(), *passphrase) : privateRecord.Bytes(), true);
    const auto publicFile = NewFile(publicName, publicRecord.Bytes(), false);
    const auto strongPrivateFile = NewFile(strongPrivateName, strong.PrivateFile, true);
    const auto strongPublicFile = NewFile(strongPublicName, strong.PublicFile, false);
    // All four or none: a strong pair from another run beside this RSA pair would sign
    // distributives that no loader with this run's keys accepts.
    PlaceTogether({privateFile.get(), publicFile.get(), strongPrivateFile.get(), strongPublicFile.get()});
    // Sealed or not, the key record's file is closed to others: say what the file system
    // kept of that.
    const std::string sealed = passphrase ? "protected by the passphrase; " : "";
    if (FileAdmitsOnlyCurrentUser(privateName))
        Out("Private key: " + privateName + " (" + sealed +
            "keep it secret; its access list admits only the current user)");
    else
        Out("Private key: " + privateName + " (" + sealed +
            "keep it secret; an access list admitting only the current user was "
            "set, but this file system does not keep it: the file is as readable as its folder, so keep it in a "
            "folder only you can read)");
    Out("Public key:  " + publicName);
    if (passphrase)
        Out("Strong private key: " + strongPrivateName + " (key ID " + strong.KeyId + ", protected by the passphrase)");
    else
        Out("Strong private key: " + strongPrivateName + " (key ID " + strong.KeyId + ")");
    Out("Strong public key:  " + strongPublicName + " (key ID " + strong.KeyId + ")");
    if (!passphrase)
        Err("distpack: warning: the private keys " + privateName + " and " + strongPrivateName +
            " are stored unprotected (no passphrase); --passphrase-file FILE or --passphrase-env NAME protects them");
    return kExitOk;
}

void AddKeyGen(TCommandLine& line) {
    auto [app, o] = line.Verb<TKeyGenOptions>(
        "keygen", "keygen [--root] DIR [--force] [--passphrase-file FILE | --passphrase-env NAME]",
        R"(New 512-bit RSA key pair as DIR\private.key and DIR\public.key, and a new
Ed25519 pair as DIR\ed25519.key and DIR\ed25519.pub; prints the strong key ID.
Existing key files are only replaced with --force, all four together. The
passphrase (first line of FILE, or the variable NAME) seals private.key and
ed25519.key; pack then takes the same passphrase option.
With --root: a root key pair alone, DIR\root.key (protected by the passphrase)
and DIR\root.pub, whose key signs statements of signing keys.)",
        KeyGen);
    app.add_option("DIR", o.Dir, "folder of the key pair")->required();
    app.add_flag("--root", o.Root, "make the root key pair root.key and root.pub instead");
    app.add_flag("--force", o.Force, "replace the existing key files, all four");
    PassphraseOptions(app, o.Passphrase, "seal private.key and ed25519.key");
}

}  // namespace distpack
