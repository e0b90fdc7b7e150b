// The strong signature of the distributives on the platform: the side file beside a
// distributive, the strong public key in the loader program's resources, the key files,
// and the check of a side file against the digest of the distributive's bytes. The
// formats and the arithmetic are the portable UStrongSignCore.
#pragma once

#include "UKeyStatementCore.h"
#include "UStrongSignCore.h"

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The raw-data resource of the loader program that holds the strong public key (the
// bytes of an "ed25519.pub" file), beside its "PublicKey".
constexpr char kStrongKeyResource[] = "StrongKey";
// Default names of the strong key pair beside "private.key" and "public.key".
constexpr char kStrongPrivateKeyName[] = "ed25519.key";
constexpr char kStrongPublicKeyName[] = "ed25519.pub";
// The raw-data resource of the loader program that holds its root public keys: one or more
// "root.pub" files one after the other (more than one, so that one can be retired).
constexpr char kRootKeyResource[] = "RootKey";
constexpr size_t kMaxRootKeys = 16;
constexpr char kRootPrivateKeyName[] = "root.key";
constexpr char kRootPublicKeyName[] = "root.pub";

// The key ID of key as 16 hexadecimal digits.
inline std::string KeyIdTextOf(const strongsign::TPublicKey& key) {
    return strongsign::KeyIdText(strongsign::KeyIdOf(key));
}

// The root keys of a "RootKey" resource; EStrongFormatError with the reason.
std::vector<strongsign::TPublicKey> DecodeRootKeys(const std::string& bytes);
std::string EncodeRootKeys(const std::vector<strongsign::TPublicKey>& keys);

// The bytes of the raw-data resource name of module; false when the module has none.
[[nodiscard]] bool ReadRawDataResource(HMODULE module, const char* name, std::string& bytes);

// "<distributive>.sig".
std::string StrongSideFileName(const std::string& distFileSpec);

// At most limit bytes of a small file; false when there is no such file. A pipe, a
// device, a folder or a link of that name raises ENotAFile before anything reads from it;
// other failures raise the stream's error.
[[nodiscard]] bool ReadSmallFile(const std::string& fileName, size_t limit, std::string& bytes);

// A strong key file read whole; Exception "<file> <reason>" when it cannot be read.
strongsign::TPublicKey LoadStrongPublicKeyFile(const std::string& fileName,
                                               strongsign::TKeyRole role = strongsign::TKeyRole::Signing);
strongsign::TPrivateKeyFile LoadStrongPrivateKeyFile(const std::string& fileName,
                                                     strongsign::TKeyRole role = strongsign::TKeyRole::Signing);

// Today as YYYYMMDD, in UTC: the day a statement's last days are compared with.
uint32_t TodayUTC();

// The SHA-512 of a whole file its caller holds open (a Windows file handle), through
// mapped windows.
strongsign::TDigest Sha512OfOpenFile(HANDLE file);

// SHA-512 that runs beside its caller: past the first megabyte the bytes are copied to a
// worker thread that hashes them while the caller goes on (with the MD5 of the RSA check
// and the unpacking that the same read feeds), so the strong check adds little to a
// restore. Final waits for the worker.
class TSha512Beside {
public:
    TSha512Beside() = default;
    ~TSha512Beside();
    TSha512Beside(const TSha512Beside&) = delete;
    TSha512Beside& operator=(const TSha512Beside&) = delete;
    void Update(const void* data, size_t len);
    strongsign::TDigest Final();

private:
    void Run();
    void Stop();

    strongsign::TSha512 FSha;  // touched by the worker alone once it runs
    size_t FInline = 0;
    std::thread FWorker;
    std::mutex FMutex;
    std::condition_variable FReady, FRoom;
    std::deque<std::vector<uint8_t>> FQueue;
    size_t FPending = 0;
    bool FDone = false;
};

// What the side file of a distributive says about it.
struct TStrongVerdict {
    // Unchecked: a side file is there, but no strong key to check it with.
    enum TState { Valid, Absent, Invalid, Unchecked } State = Absent;
    // Why it is not valid, naming the side file (short form).
    std::string Reason;
    // The key ID the side file names, when it could be read.
    std::string KeyId;
};

// The keys a side file may be made with: the one strong key of a loader, or those that the
// statement of signing keys in force lists, neither revoked nor past their last day.
class TSigningKeys {
public:
    explicit TSigningKeys(const strongsign::TPublicKey& single);
    // today: YYYYMMDD (TodayUTC); rootKeyId: the key ID of the root key that signed it.
    TSigningKeys(keystatement::TStatement statement, uint32_t today, std::string rootKeyId);
    // The key of id; nullptr with the reason (the key ID, "is made with key ..." follows
    // the side file's name) when it may not sign.
    const strongsign::TPublicKey* Find(const strongsign::TKeyId& id, std::string& reason) const;
    // "key ID ..." or what the statement lists.
    std::string Description() const;
    bool FromStatement() const { return FFromStatement; }
    const keystatement::TStatement& Statement() const { return FStatement; }

private:
    bool FFromStatement = false;
    strongsign::TPublicKey FSingle{};
    keystatement::TStatement FStatement;
    uint32_t FToday = 0;
    std::string FRootKeyId;
};

// The side file sideFile checked against trusted, the SHA-512 of the distributive's bytes
// and the target's relative path and version.
TStrongVerdict CheckStrongSideFile(const TSigningKeys& trusted, const std::string& sideFile,
                                   const strongsign::TDigest& distDigest, const std::string& relativePath,
                                   const std::string& version);
TStrongVerdict CheckStrongSideFile(const strongsign::TPublicKey& trusted, const std::string& sideFile,
                                   const strongsign::TDigest& distDigest, const std::string& relativePath,
                                   const std::string& version);
// The same for a side file's bytes already read (shown names it in the reasons).
TStrongVerdict CheckStrongSideBytes(const TSigningKeys& trusted, const std::string& bytes, const std::string& shown,
                                    const strongsign::TDigest& distDigest, const std::string& relativePath,
                                    const std::string& version);
