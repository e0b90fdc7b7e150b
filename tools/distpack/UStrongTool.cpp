/*
 * Makes and opens Ed25519 key pairs, signs distributives with them, and finds the public key to
 * verify with. For signing, a passphrase read here unlocks the private key file, and the opened
 * signer then makes the side file. For verifying, FindStrongKey chooses where to look, and
 * ReadStrongPublicKey reads that place through ReadKeyFromFileOrProgram, which tells a program
 * from a key file by its first two bytes. Nothing is kept between calls: seed, key and key ID
 * travel in the returned structures, and new key files are returned as bytes for the caller to
 * write.
 */
#include "UStrongTool.h"

#include "UDigSignCore.h"
#include "UDist.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "USysUtils.h"

#include <functional>
#include <vector>

std::optional<std::string> ReadPassphrase(const std::string& fileName, const std::string& envName) {
    if (!fileName.empty() && !envName.empty())
        throw Exception("Give the passphrase once: --passphrase-file or --passphrase-env, not both");
    std::string pass;
    if (!fileName.empty()) {
        if (!FileExistsA(fileName)) throw Exception(Format("Passphrase file %s not found", fileName.c_str()));
        pass = ReadFileBytes(fileName);
        // Cuts at the first CR or LF, so "abc\r\nnote" gives "abc"; without a line break the whole
        // file is the passphrase. Spaces are kept and count.
        pass = pass.substr(0, pass.find_first_of("\r\n"));
        if (pass.empty())
            throw Exception(Format("Passphrase file %s holds no passphrase on its first line", fileName.c_str()));
    } else if (!envName.empty()) {
        std::vector<char> buf(32768);
        const DWORD n = GetEnvironmentVariableA(envName.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        // Zero means the variable is missing or empty. A result of the buffer's size or more is
        // the size needed, not a length copied, so buf must not be used then.
        if (n == 0 || n >= buf.size())
            throw Exception(Format("Environment variable %s holds no passphrase", envName.c_str()));
        pass.assign(buf.data(), n);
    } else {
        // No passphrase is told apart from an empty one: the callers turn nullopt into a null
        // pointer.
        return std::nullopt;
    }
    return pass;
}

TNewStrongPair MakeStrongPair(const std::optional<std::string>& passphrase) {
    strongsign::TSeed seed;
    strongsign::TSalt salt;
    digsign::SystemRandom(seed.data(), seed.size());
    digsign::SystemRandom(salt.data(), salt.size());
    TNewStrongPair pair;
    pair.PrivateFile = strongsign::EncodePrivateKeyFile(seed, passphrase ? &*passphrase : nullptr, salt);
    const strongsign::TPublicKey pub = strongsign::PublicKeyOf(seed);
    pair.PublicFile = strongsign::EncodePublicKeyFile(pub);
    pair.KeyId = KeyIdOfKey(pub);
    // SecureZeroMemory is used because a compiler may drop a plain memset of a local that is not
    // read again.
    SecureZeroMemory(seed.data(), seed.size());
    return pair;
}

TStrongSigner OpenStrongSigner(const std::string& keyFile, const std::optional<std::string>& passphrase) {
    // Stays outside the try block: what the loading throws passes on unchanged, and only a format
    // error from opening the key gets the file name put before it.
    const strongsign::TPrivateKeyFile file = LoadStrongPrivateKeyFile(keyFile);
    TStrongSigner s;
    try {
        s.Seed = strongsign::OpenPrivateKey(file, passphrase ? &*passphrase : nullptr);
    } catch (const strongsign::EStrongFormatError& e) {
        // The options are named only when the file is protected and no passphrase came; with a
        // wrong passphrase they would mislead.
        const char* hint = file.Protected && !passphrase ? " (--passphrase-file FILE or --passphrase-env NAME)" : "";
        throw Exception(keyFile + " " + e.what() + hint);
    }
    s.PublicKey = file.PublicKey;
    s.KeyId = KeyIdOfKey(s.PublicKey);
    return s;
}

std::string MakeSideFile(const TStrongSigner& signer, HANDLE dist, const std::string& distFileSpec) {
    strongsign::TSideFile side;
    side.KeyId = strongsign::KeyIdOf(signer.PublicKey);
    // The statement combines the SHA-512 of the open file with the distributive's relative name
    // and version, so the signature speaks for more than the bytes.
    side.Signature =
        strongsign::Sign(signer.Seed, strongsign::Statement(Sha512OfOpenFile(dist), DistRelativeName(distFileSpec),
                                                            GetDistFileVersion(distFileSpec)));
    return strongsign::EncodeSideFile(side);
}

bool ReadKeyFromFileOrProgram(const std::string& fileName, const char* resource,
                              const std::function<void(const std::string* bytes)>& decode) {
    std::string head;
    static_cast<void>(ReadSmallFile(fileName, 2, head));  // no file: no head, and the reader below says so
    if (head != "MZ") {
        decode(nullptr);
        return true;
    }
    // Mapped as data: the program's code does not run, and its resources can still be read.
    TModuleHandle module(LoadLibraryExA(fileName.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module)
        throw Exception(Format("Cannot load %s as resource file, error: %s", fileName.c_str(),
                               SysErrorMessage(GetLastError(), fileName).c_str()));
    std::string bytes;
    // decode has not been called at this point, so on false the caller's key keeps its old value.
    if (!ReadRawDataResource(module.Get(), resource, bytes)) return false;
    try {
        decode(&bytes);
    } catch (const strongsign::EStrongFormatError& e) {
        throw Exception(Format("Resource \"%s\" of %s %s", resource, fileName.c_str(), e.what()));
    }
    return true;
}

bool ReadStrongPublicKey(const std::string& fileName, strongsign::TPublicKey& key) {
    return ReadKeyFromFileOrProgram(fileName, kStrongKeyResource, [&](const std::string* bytes) {
        key = !bytes ? LoadStrongPublicKeyFile(fileName)
                     : strongsign::DecodePublicKeyFile(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    });
}

bool FindStrongKey(const std::string& strongKeyOption, const std::string& keyName, strongsign::TPublicKey& key) {
    // A key named by the option must be found: a missing file or a program without the resource is
    // an exception, with no fallback to keyName.
    if (!strongKeyOption.empty()) {
        if (!FileExistsA(strongKeyOption)) throw Exception(Format("File %s not found", strongKeyOption.c_str()));
        if (!ReadStrongPublicKey(strongKeyOption, key))
            throw Exception(Format("Resource \"%s\" not found in %s", kStrongKeyResource, strongKeyOption.c_str()));
        return true;
    }
    std::string head;
    static_cast<void>(ReadSmallFile(keyName, 2, head));  // no file: no head, and the reader below says so
    // A program given as keyName settles the matter: when it holds no key the answer is false, and
    // the folder beside it is not searched.
    if (head == "MZ") return ReadStrongPublicKey(keyName, key);
    // For a key record C:\keys\my.key this looks for C:\keys\ed25519.pub.
    const std::string beside = ExtractFilePath(keyName) + kStrongPublicKeyName;
    return FileExistsA(beside) && ReadStrongPublicKey(beside, key);
}

std::string KeyIdOfKey(const strongsign::TPublicKey& key) { return strongsign::KeyIdText(strongsign::KeyIdOf(key)); }
