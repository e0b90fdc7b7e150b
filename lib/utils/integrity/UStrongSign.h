// The strong signature of the distributives on the platform: the side file beside a
// distributive, the strong public key in the loader program's resources, the key files,
// and the check of a side file against the digest of the distributive's bytes. The
// formats and the arithmetic are the portable UStrongSignCore.
#pragma once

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

// The bytes of the raw-data resource name of module; false when the module has none.
[[nodiscard]] bool ReadRawDataResource(HMODULE module, const char* name, std::string& bytes);

// "<distributive>.sig".
std::string StrongSideFileName(const std::string& distFileSpec);

// At most limit bytes of a small file; false when there is no such file. A pipe, a
// device, a folder or a link of that name raises ENotAFile before anything reads from it;
// other failures raise the stream's error.
[[nodiscard]] bool ReadSmallFile(const std::string& fileName, size_t limit, std::string& bytes);

// A strong key file read whole; Exception "<file> <reason>" when it cannot be read.
strongsign::TPublicKey LoadStrongPublicKeyFile(const std::string& fileName);
strongsign::TPrivateKeyFile LoadStrongPrivateKeyFile(const std::string& fileName);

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

// The side file sideFile checked against trusted, the SHA-512 of the distributive's bytes
// and the target's relative path and version.
TStrongVerdict CheckStrongSideFile(const strongsign::TPublicKey& trusted, const std::string& sideFile,
                                   const strongsign::TDigest& distDigest, const std::string& relativePath,
                                   const std::string& version);
// The same for a side file's bytes already read (shown names it in the reasons).
TStrongVerdict CheckStrongSideBytes(const strongsign::TPublicKey& trusted, const std::string& bytes,
                                    const std::string& shown, const strongsign::TDigest& distDigest,
                                    const std::string& relativePath, const std::string& version);
