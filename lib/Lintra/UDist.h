// Distributives: signed, packed copies of the application's files. Their byte layout,
// how their names are formed from a target file and its version and back, and the ".ver"
// side file that gives a version to files without version information.
#pragma once

#include "LintraLib_h.h"
#include "PackerLib_TLB_Prepared.h"
#include "UDigSign.h"
#include "UDistLayout.h"
#include "UStrongSign.h"
#include "UFileVer.h"
#include "UStream.h"
#include "USysUtils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <string>

// ---- Naming
// The parent of the base folder (empty: the application folder), ending in "\". The base
// folder must exist.
std::string GetDefaultDistDir(const std::string& baseDir = std::string());
// root + ".dist\" + the target's path relative to base + "." + version + ".dist".
// Empty base: the application folder; empty root: GetDefaultDistDir(base). A target on
// another drive than base has no such name: EDistPackerError.
std::string MakeDistFileName(const std::string& fileSpec, const std::string& fileVerStr,
                             const std::string& rootDir = std::string(), const std::string& baseDir = std::string());
// MakeDistFileName for many files under one root and base (both full, with their "\"):
// the relative path of a folder is found once for all its files.
class TDistNamer {
public:
    TDistNamer(std::string rootDir, std::string baseDir) : FRoot(std::move(rootDir)), FBase(std::move(baseDir)) {}
    std::string Name(const std::string& fileSpec, const std::string& fileVerStr);
    const std::string& Root() const { return FRoot; }

private:
    std::string FRoot, FBase;
    std::string FFolder;    // the last file's folder, as given
    std::string FRelative;  // ... relative to the base, with its "\" ("" for the base itself)
    bool FBelow = false;    // ... and it lies in or below the base
};
// The target path of a distributive: its ".<version>.dist" suffix removed and ".dist\"
// replaced by targetDirName + "\" (empty and not keepEmpty: the name of the application's
// folder; empty and keepEmpty: ".dist\" simply removed).
std::string DistFileNameToFileSpec(const std::string& distFileSpec, const std::string& targetDirName, bool keepEmpty);
// The four-part version written before the name's last extension, as written (leading
// zeros kept); EDistPackerError when there is none.
std::string GetDistFileVersion(const std::string& distFileSpec);

// The target's path relative to the base folder as the distributive's name gives it:
// what follows the folder ".dist" up to ".<version>.dist" (lib\x.dll for
// C:\App\.dist\lib\x.dll.5.1.2.3.dist); the file name alone outside such a folder. The
// strong signature binds it.
std::string DistRelativeName(const std::string& distFileSpec);
// The name a start-up gives the distributive found at distFile, in the form it opens it,
// so that DistRelativeName of it is what the start-up binds: distFile in full when it
// lies in a folder ".dist" (the local one and a source's); else, as the distributive of a
// file outside the application folder appDir, the name MakeDistFileName gives that file
// (C:\App\.dist\..\data\x.dll.5.1.2.3.dist for C:\App\data\x.dll.5.1.2.3.dist and the
// application folder C:\App\bin\). EDistPackerError when it is neither: no appDir, or no
// file of appDir has its distributive there.
std::string StartUpDistName(const std::string& distFile, const std::string& appDir);

// ---- The public key of the distributives travels in the loader program as the raw-data
// resource "PublicKey" (a key record).
constexpr char kPublicKeyResource[] = "PublicKey";
constexpr char kLoaderExeName[] = "loader.exe";
// The bytes of that resource of module (loaded normally or as a resource-only module);
// false when the module has none.
[[nodiscard]] bool ReadPublicKeyResource(HMODULE module, std::string& record);

// ---- The ".ver" side file: ini section "DistPack", keys "Version" and "CRC".
std::string GetVerFileName(const std::string& fileSpec);
// Missing file or keys read as empty texts; true when both are non-empty.
[[nodiscard]] bool ReadVerFile(const std::string& fileSpec, std::string& version, std::string& crc);

// ---- Verification and replacement

// The trailer values of one distributive as the check pass reads them; the replace pass
// checks the unpacked content against them.
struct TDistInfo {
    uint32_t CRC = 0;
    uint32_t Size = 0;
    std::string Version;  // the trailer's version as text
};

// A target for unpacking that keeps nothing itself: it counts the bytes written and
// computes their CRC-32 as they pass, handing them on to next when one is given. The
// content of a distributive of any size is checked with it without holding it in memory.
// More than limit bytes (limit >= 0) are refused with limitMessage.
class TDistContentSink : public TStream {
public:
    explicit TDistContentSink(TStream* next = nullptr, int64_t limit = -1, std::string limitMessage = std::string());
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return FCount; }
    // Only back to the start (a failed unpack discards what was written).
    void SetSize(int64_t size) override;
    uint32_t CRC() const { return FRegister ^ 0xFFFFFFFFu; }

private:
    TStream* FNext;
    int64_t FLimit;
    std::string FLimitMessage;
    int64_t FCount = 0;
    uint32_t FRegister = 0xFFFFFFFFu;
};

// ---- Checks over the bytes of a distributive

// One check fed by a single read of a distributive: every byte of the file once, in
// order from offset 0 to its end, then Finish. The distributive's own signature is one;
// a further one (a side file's signature, say) plugs in beside it through
// TDistVerifier::AddByteCheck and is then fed by every verification and every restore.
class TDistByteCheck {
public:
    virtual ~TDistByteCheck() = default;
    virtual void Update(const uint8_t* data, size_t size) = 0;
    // After the last byte; raises EDistPackerError when the check fails.
    virtual void Finish() = 0;
};
// Makes the check of one distributive: file is the file read, distFile the name the
// distributive has (they differ for a copy checked before it is put in place), size the
// file's size.
using TDistByteCheckFactory =
    std::function<std::unique_ptr<TDistByteCheck>(const std::string& file, const std::string& distFile, int64_t size)>;

// A distributive's strong side file as its checker is given it, instead of the file
// beside the distributive: whether there is one, its bytes, and its name for messages.
struct TSideFileGiven {
    bool Present = false;
    std::string Bytes;
    std::string Shown;
};

// What verifies a distributive without unpacking it: the public key of the loader
// program, the byte checks, the layout.
class TDistVerifier {
public:
    TDistVerifier();
    ~TDistVerifier();
    TDistVerifier(const TDistVerifier&) = delete;
    TDistVerifier& operator=(const TDistVerifier&) = delete;

    // The public key from the "PublicKey" resource of loader.exe in the application
    // folder (or of the running program when that is loader.exe).
    void LoadPublicKey();
    TRSASSA& DigSign() { return *FDigSign; }
    void AddByteCheck(TDistByteCheckFactory factory) { FExtraChecks.push_back(std::move(factory)); }
    // The checks for one distributive: the signature first, then the added ones. side: its
    // strong side file as given (null: the file beside distFile; a copy checked before it
    // is put in place has its side file in a temporary too).
    std::vector<std::unique_ptr<TDistByteCheck>> MakeChecks(const std::string& file, const std::string& distFile,
                                                            int64_t size, const TSideFileGiven* side = nullptr) const;
    // Every check over one read of the open file (held shut to writers by the caller),
    // then the layout: tag, and distFile's version against the trailer's. The messages
    // of the check pass, naming distFile. The trailer's values.
    TDistInfo Verify(TFileStream& file, const std::string& distFile, const TSideFileGiven* side = nullptr);
    // The checks beside the signature: the strong one under the strong policy, then those
    // added with AddByteCheck.
    std::vector<std::unique_ptr<TDistByteCheck>> MakeAddedChecks(const std::string& file, const std::string& distFile,
                                                                 int64_t size,
                                                                 const TSideFileGiven* side = nullptr) const;
    // Only the checks of Verify, without the layout.
    void RunChecks(TFileStream& file, const std::string& distFile, const TSideFileGiven* side = nullptr);
    // The same over the bytes of the open file, read whole already.
    void RunChecks(TFileStream& file, const std::string& distFile, const std::vector<uint8_t>& whole);
    // The added checks alone, over a stream from its start (the signature's own form of
    // such a check is TDigSign::VerifyStream).
    void RunAddedChecks(TStream& stream, const std::string& distFile);

    // The strong policy: with a strong key set, a distributive verifies only when its
    // side file's strong signature, made with this key, holds for its bytes, path and
    // version too (a byte check beside the RSA signature). LoadPublicKey sets it from the
    // loader's "StrongKey" resource; a record that cannot be read keeps the policy on and
    // fails every verification with the reason.
    void SetStrongKey(const std::string& publicKeyFile);
    void SetStrongKey(const strongsign::TPublicKey& key);
    // The root policy (a loader with "RootKey" and no "StrongKey"): the side file must be
    // made with a key that the statement of signing keys in force in distFolder lists, not
    // revoked and not past its last day. Without such a statement (missing, unreadable,
    // not signed by one of the root keys, a rollback) every verification fails, saying so.
    void SetRootKeys(const std::string& rootKeyResource, const std::string& distFolder);
    // record: a statement newer than the recorded sequence raises the record (the factory
    // does; the tools, which only look, do not).
    void SetRootKeys(const std::vector<strongsign::TPublicKey>& roots, const std::string& distFolder,
                     bool record = true);
    bool StrongPolicy() const { return FSigningKeys.has_value() || !FStrongKeyError.empty(); }
    bool RootPolicy() const { return FRootPolicy; }
    const std::vector<strongsign::TPublicKey>& RootKeys() const { return FRootKeys; }
    // The statement the root policy follows; null when there is none (or no root policy).
    const TSigningKeys* SigningKeys() const { return FSigningKeys ? &*FSigningKeys : nullptr; }
    // The key ID of the strong key (or the statement followed), or the reason it is unusable.
    std::string StrongKeyDescription() const;

    // Both verdicts on the open distributive distFile, without the policy, in one read:
    // the RSA signature, and its side file against strongKey (none: Absent, or Unchecked
    // when a side file is there).
    struct TVerdicts {
        bool RSA = false;
        TStrongVerdict Strong;
    };
    TVerdicts CheckSignatures(TFileStream& file, const std::string& distFile, const TSigningKeys* strongKeys);

private:
    // taker: also fed every byte read; whole: the file's bytes, read already.
    void RunChecks(TFileStream& file, const std::string& distFile, const TSideFileGiven* side, TDistLayoutTaker* taker,
                   const std::vector<uint8_t>* whole);

    std::unique_ptr<TRSASSA> FDigSign;
    std::vector<TDistByteCheckFactory> FExtraChecks;
    std::optional<TSigningKeys> FSigningKeys;
    std::string FStrongKeyError;
    bool FRootPolicy = false;
    std::vector<strongsign::TPublicKey> FRootKeys;
};

// The key resources of the application's loader.exe (or of the running program when that
// is loader.exe), read without running it.
struct TLoaderKeys {
    bool HasPublicKey = false, HasStrongKey = false, HasRootKey = false;
    std::string PublicKey, StrongKey, RootKey;  // the resources' bytes
};
TLoaderKeys ReadLoaderKeys();
// The application's local ".dist" folder, ending in "".
std::string LocalDistFolder();

// Tag, trailer and distFile's version against the trailer's, on the open distributive.
TDistInfo ReadDistInfoOf(TStream& stream, const std::string& distFile);
// The same for a layout read already.
TDistInfo DistInfoOfLayout(const TDistLayout& layout, const std::string& distFile);

// The temporaries that killed restores and copies left (name + "." + <unique part> +
// ".~dist.tmp"), removed from each folder once with one search: a probe per file costs
// far more (asking for a missing name scans its folder). Never one a live process is
// writing, nor a link at such a name.
class TStaleTempSweeper {
public:
    // Sweeps the folder of fileInFolder, the first time it is asked for.
    void Sweep(const std::string& fileInFolder);

private:
    std::set<std::string> FSwept;  // upper case
    std::string FLast;             // the folder of the last call, as given
};

// What CheckAndReplace found, in figures: the installed file held against the trailer
// (the distributive's CRC and size), and whether the replace pass wrote the file.
struct TDistFindings {
    bool Compared = false;  // the installed file was held against the trailer
    bool Missing = false;   // ... and it does not exist
    int64_t FoundSize = 0;
    bool CRCTaken = false;  // only when the sizes agree
    uint32_t FoundCRC = 0;
    TDistInfo Expected;     // the trailer, once read
    bool Replaced = false;  // the replace pass wrote the file
    // The failure (or, without replace, the problem) lies in the distributive or its side
    // file: missing, unreadable, not verifying, badly formed.
    bool DistributiveAtFault = false;
};

// The working object of the distributives: names the distributive of a file, verifies it
// with the public key of the loader program, compares the installed file with it and
// restores the file from it.
class TDistPacker {
public:
    // The packer comes from the factory (class CLSID_Packer, CreateObjectByCLSID).
    explicit TDistPacker(ILintraFactory* factory);
    // A packer the caller already has (the producer tool loads the library by path).
    explicit TDistPacker(IPacker* packer);
    ~TDistPacker();
    TDistPacker(const TDistPacker&) = delete;
    TDistPacker& operator=(const TDistPacker&) = delete;

    std::string DistFileSpec;
    std::string FileSpec;
    std::string FileVerStr;
    std::string TargetDirName;

    // The public key from the "PublicKey" resource of loader.exe in the application
    // folder (or of the running program when that is loader.exe).
    void LoadPublicKey();
    // Writes the public key record at the stream's position.
    void SavePublicKey(TStream* stream);
    void SetFileSpec(const std::string& fileSpec);
    void ResolveFileSpecs(const std::string& rootDir, const std::string& baseDir);
    // The factory's sequence for one registered file: SetFileSpec(fileSpec), FileVerStr :=
    // version, DistFileSpec := "", ResolveFileSpecs(rootDir, baseDir), with the same
    // result, but without reading the file's own version, which version replaces at once.
    void SetTarget(const std::string& fileSpec, const std::string& version, const std::string& rootDir = std::string(),
                   const std::string& baseDir = std::string());
    // Tag, trailer and the name's version against the trailer's, on the open distributive.
    TDistInfo ReadDistInfo(TStream* stream);
    // With readTrailer the trailer is read into info; without it info holds the values
    // the content must match. No target: only the checks before unpacking.
    void UnpackStream(TStream* stream, TStream* target, bool verify, bool readTrailer, TDistInfo& info);
    void ReadDistFile(TStream* target, bool verify, bool readTrailer, TDistInfo& info);
    // The check pass and, with replace, the replace pass; the problem found as text
    // (empty: the installed file is the distributive's content).
    [[nodiscard]] std::string CheckAndReplace(bool replace);
    // The same, with what it found; found holds what was learnt before a failure too.
    [[nodiscard]] std::string CheckAndReplace(bool replace, TDistFindings& found);

    TRSASSA& DigSign() { return FVerifier.DigSign(); }
    TDistVerifier& Verifier() { return FVerifier; }
    IPacker* Packer() const { return FPacker.Get(); }

    // Called once CheckAndReplace knows the file must be replaced, before the replace pass
    // unpacks (for fault injection in tests); empty in the product.
    std::function<void()> BetweenPasses;

    // Whether a restore runs the checks of its read on a second thread, beside the
    // packer. On: in alternated runs it was faster every time, if by 1 to 2 % under Wine
    // (the restore benchmark measures both ways).
    bool ChecksOnSecondThread = true;

    // A restore of fileSpec writes fileSpec + "." + <unique part> + kRestoreTempSuffix
    // before it is put in place; older builds used the one name RestoreTempName.
    static constexpr char kRestoreTempSuffix[] = ".~dist.tmp";
    static std::string RestoreTempName(const std::string& fileSpec);
    // How long a restore waits for another process's restore of the same file.
    static constexpr uint32_t kRestoreLockTimeoutMs = 5 * 60 * 1000;
    // That wait, and the one for a distributive another start-up is putting in place, of
    // this packer (shorter only in tests).
    uint32_t RestoreLockTimeoutMs = kRestoreLockTimeoutMs;
    // Removes the temporaries that killed restores left in the folder of fileSpec; each
    // folder once in the packer's life (TStaleTempSweeper).
    void RemoveStaleRestoreFiles(const std::string& fileSpec) { FSweeper.Sweep(fileSpec); }

private:
    std::unique_ptr<TFileStream> OpenDistFile();
    void VerifyOpenDist(TFileStream& dist);
    // The replace pass under the target's lock: the distributive's checks run over the
    // read that unpacks it.
    // False when another process's restore had made the file whole meanwhile.
    bool ReplaceFrom(TFileStream& dist, TDistInfo& info);
    // VerifyOpenDist, its failure raised past the replace pass's wrapping.
    void VerifyUnwrapped(TFileStream& dist);
    // "" when the installed file is the content info describes, else the problem; found
    // (when given) gets the figures.
    [[nodiscard]] std::string CompareInstalled(const TDistInfo& info, TDistFindings* found = nullptr) const;
    std::string ShortDist() const;

    TDistVerifier FVerifier;
    ComRef<IPacker> FPacker;
    TStaleTempSweeper FSweeper;
    std::string FDefaultRoot;  // GetDefaultDistDir(), once known
};
