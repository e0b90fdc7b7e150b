// distpack keygen: a new key pair.
#include "UDistpack.h"

#include "UDigSign.h"
#include "UFileUtils.h"
#include "UStream.h"
#include "UStrongTool.h"

namespace distpack {
namespace {

int KeyGen(const TVerb& a) {
    const std::string dir = AddPathDelimiter(FullName(a.Arg(0)));
    const std::string privateName = dir + "private.key", publicName = dir + "public.key";
    const std::string strongPrivateName = dir + kStrongPrivateKeyName, strongPublicName = dir + kStrongPublicKeyName;
    for (const std::string* name : {&privateName, &publicName, &strongPrivateName, &strongPublicName})
        if (FileOrDirExists(*name) && !a.Has("--force"))
            throw Exception(
                Format("%s already exists; --force replaces it (distributives signed with it then need "
                       "the new public key)",
                       name->c_str()));
    const std::optional<std::string> passphrase =
        ReadPassphrase(a.Value("--passphrase-file"), a.Value("--passphrase-env"));
    CheckDirAccess(dir);
    TRSASSA sign;
    sign.GenerateKeys();
    TMemoryStream privateRecord, publicRecord;
    sign.PrivateKey()->SaveToStream(privateRecord);
    sign.PublicKey()->SaveToStream(publicRecord);
    // Both records are written whole before either replaces its file: an old private key
    // is never left without its public key, nor the reverse.
    const TNewStrongPair strong = MakeStrongPair(passphrase);
    TNewFile privateFile(privateName, privateRecord.Bytes(), true);
    TNewFile publicFile(publicName, publicRecord.Bytes(), false);
    TNewFile strongPrivateFile(strongPrivateName, strong.PrivateFile, true);
    TNewFile strongPublicFile(strongPublicName, strong.PublicFile, false);
    // All four or none: a strong pair from another run beside this RSA pair would sign
    // distributives that no loader with this run's keys accepts.
    PlaceTogether({&privateFile, &publicFile, &strongPrivateFile, &strongPublicFile});
    // The key record has no encrypted form: what protects it is the file's access list,
    // so say what the file system kept of it.
    if (FileAdmitsOnlyCurrentUser(privateName))
        Out("Private key: " + privateName + " (keep it secret; its access list admits only the current user)");
    else
        Out("Private key: " + privateName +
            " (keep it secret; an access list admitting only the current user was "
            "set, but this file system does not keep it: the file is as readable as its folder, so keep it in a "
            "folder only you can read)");
    Out("Public key:  " + publicName);
    if (passphrase)
        Out("Strong private key: " + strongPrivateName + " (key ID " + strong.KeyId + ", protected by the passphrase)");
    else
        Out("Strong private key: " + strongPrivateName + " (key ID " + strong.KeyId + ")");
    Out("Strong public key:  " + strongPublicName + " (key ID " + strong.KeyId + ")");
    if (!passphrase)
        Err("distpack: warning: the strong private key " + strongPrivateName +
            " is stored unprotected (no passphrase); --passphrase-file FILE or --passphrase-env NAME protects it");
    return kExitOk;
}

}  // namespace

void AddKeyGen(CLI::App& root, TVerbs& verbs) {
    verbs.push_back(
        std::make_unique<TVerb>(root, "keygen", "keygen DIR [--force] [--passphrase-file FILE | --passphrase-env NAME]",
                                "New 512-bit RSA key pair as DIR\\private.key and DIR\\public.key, and a new\n"
                                "Ed25519 pair as DIR\\ed25519.key and DIR\\ed25519.pub; prints the strong key ID.\n"
                                "Existing key files are only replaced with --force, all four together. The\n"
                                "passphrase (first line of FILE, or the variable NAME) protects ed25519.key."));
    TVerb& v = *verbs.back();
    v.Positional("DIR", "folder of the key pair")
        .Flag("--force", "replace the existing key files, all four")
        .Option("--passphrase-file", "FILE", "protect ed25519.key with the first line of FILE")
        .Option("--passphrase-env", "NAME", "protect ed25519.key with the environment variable NAME");
    v.Run = [&v] { return KeyGen(v); };
}

}  // namespace distpack
