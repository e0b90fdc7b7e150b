/*
 * Reads key files, root key lists and signature files, hashes distributives with SHA-512, and
 * decides whether a signature file holds for a distributive. The check reads the file, decodes it,
 * asks TSigningKeys for the key with the ID it names, and verifies the signature over digest, path
 * and version. TSigningKeys answers from either one fixed key or a statement of signing keys.
 * TSha512Beside hashes on a second thread once the data is large enough; the caller feeds it in
 * order and then takes the digest.
 */
#include "UStrongSign.h"

#include "UFileKind.h"
#include "UFileMapView.h"
#include "UFileUtils.h"
#include "UStream.h"
#include "USysUtils.h"

#include <algorithm>
#include <vector>

// Only a resource that is not found gives false; a failure to load one raises. An empty resource
// may come without a pointer and gives empty bytes.
bool ReadRawDataResource(HMODULE module, const char* name, std::string& bytes) {
    HRSRC res = FindResourceA(module, name, RT_RCDATA);
    if (!res) return false;
    HGLOBAL data = LoadResource(module, res);
    DWORD size = SizeofResource(module, res);
    const void* p = data ? LockResource(data) : nullptr;
    if (!p && size > 0) RaiseLastOSError();
    bytes.assign(static_cast<const char*>(p), size);
    return true;
}

std::string StrongSideFileName(const std::string& distFileSpec) { return distFileSpec + ".sig"; }

// Reads at most limit bytes and does not report that more follow. Callers therefore pass the
// largest valid size plus one, so an overlong file shows by its length without being read whole.
// False means that nothing exists under the name; other failures raise.
bool ReadSmallFile(const std::string& fileName, size_t limit, std::string& bytes) {
    TFileHandle file = OpenRegularFileForRead(fileName, FILE_SHARE_READ);
    if (!file) {
        // Saved at once, because the existence check below may overwrite the thread's last error.
        const DWORD err = GetLastError();
        if (!FileOrDirExists(fileName)) return false;
        throw EStreamError(Format("Cannot open file \"%s\". %s", fileName.c_str(), SysErrorMessage(err).c_str()));
    }
    std::vector<char> buf(limit);
    size_t got = 0;
    // ReadFile may deliver less than asked, so only a read of zero bytes counts as the end of the
    // file.
    while (got < limit) {
        DWORD n = 0;
        if (!ReadFile(file.Get(), buf.data() + got, static_cast<DWORD>(limit - got), &n, nullptr)) RaiseLastOSError();
        if (n == 0) break;
        got += n;
    }
    bytes.assign(buf.data(), got);
    return true;
}

namespace {

std::string ReadKeyFile(const std::string& fileName) {
    std::string bytes;
    if (!ReadSmallFile(fileName, strongsign::kMaxStoredSize + 1, bytes))
        throw Exception(Format("File %s not found", fileName.c_str()));
    return bytes;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The key file read by decode; its reason follows the file's name.
template <typename TDecode>
auto LoadKeyFile(const std::string& fileName, TDecode decode) {
    // Read outside the try block: the errors of ReadKeyFile already name the file. Only a format
    // error, whose text is a bare reason such as "is truncated", gets the name put in front.
    const std::string bytes = ReadKeyFile(fileName);
    try {
        return decode(Bytes(bytes), bytes.size());
    } catch (const strongsign::EStrongFormatError& e) {
        throw Exception(fileName + " " + e.what());
    }
}

}  // namespace

strongsign::TPublicKey LoadStrongPublicKeyFile(const std::string& fileName, strongsign::TKeyRole role) {
    return LoadKeyFile(fileName,
                       [role](const uint8_t* p, size_t n) { return strongsign::DecodePublicKeyFile(p, n, role); });
}

strongsign::TPrivateKeyFile LoadStrongPrivateKeyFile(const std::string& fileName, strongsign::TKeyRole role) {
    return LoadKeyFile(fileName,
                       [role](const uint8_t* p, size_t n) { return strongsign::DecodePrivateKeyFile(p, n, role); });
}

// The list is key records of equal size laid end to end, without a count: three records are read
// at offsets 0, each and 2 * each. An empty list is refused, so a successful result holds at least
// one key.
std::vector<strongsign::TPublicKey> DecodeRootKeys(const std::string& bytes) {
    const size_t each = strongsign::kPublicKeyFileSize;
    if (bytes.empty() || bytes.size() % each != 0 || bytes.size() / each > kMaxRootKeys)
        throw strongsign::EStrongFormatError(Format("has %u bytes, not 1 to %u root public keys of %u bytes",
                                                    static_cast<unsigned>(bytes.size()),
                                                    static_cast<unsigned>(kMaxRootKeys), static_cast<unsigned>(each)));
    std::vector<strongsign::TPublicKey> keys;
    for (size_t at = 0; at < bytes.size(); at += each)
        keys.push_back(strongsign::DecodePublicKeyFile(Bytes(bytes) + at, each, strongsign::TKeyRole::Root));
    return keys;
}

// The inverse of DecodeRootKeys, but without its limits: no keys give an empty string, which
// DecodeRootKeys refuses.
std::string EncodeRootKeys(const std::vector<strongsign::TPublicKey>& keys) {
    std::string out;
    for (const strongsign::TPublicKey& k : keys) out += strongsign::EncodePublicKeyFile(k, strongsign::TKeyRole::Root);
    return out;
}

// Year 2031, month 4, day 9 give 20310000 + 400 + 9 = 20310409, the form in which LastDay is
// stored, so days compare as plain numbers.
uint32_t TodayUTC() {
    SYSTEMTIME t;
    GetSystemTime(&t);
    return t.wYear * 10000u + t.wMonth * 100u + t.wDay;
}

TSigningKeys::TSigningKeys(const strongsign::TPublicKey& single) : FSingle(single) {}

// The statement's signature is not checked here, so it must have passed VerifyStatement before.
// Find judges expiry by the day given here, not by the clock.
TSigningKeys::TSigningKeys(keystatement::TStatement statement, uint32_t today, std::string rootKeyId)
    : FFromStatement(true), FStatement(std::move(statement)), FToday(today), FRootKeyId(std::move(rootKeyId)) {}

// The result points into this object and must not outlive it. The reason is written only when the
// result is null, and is worded to follow the name of a signature file.
const strongsign::TPublicKey* TSigningKeys::Find(const strongsign::TKeyId& id, std::string& reason) const {
    const std::string idText = strongsign::KeyIdText(id);
    if (!FFromStatement) {
        if (strongsign::KeyIdOf(FSingle) == id) return &FSingle;
        reason = Format("is made with key %s, not with the trusted key %s", idText.c_str(),
                        strongsign::KeyIdText(strongsign::KeyIdOf(FSingle)).c_str());
        return nullptr;
    }
    const std::string of =
        Format("the statement of signing keys (sequence %llu)", static_cast<unsigned long long>(FStatement.Sequence));
    const keystatement::TStanding st = keystatement::StandingOf(FStatement, id, FToday);
    switch (st.State) {
        case keystatement::TStanding::Valid:
            return &st.Key->Key;
        case keystatement::TStanding::Revoked:
            reason = Format("is made with key %s, which %s revokes", idText.c_str(), of.c_str());
            break;
        case keystatement::TStanding::Expired:
            reason = Format("is made with key %s, whose last day in %s was %s", idText.c_str(), of.c_str(),
                            keystatement::DayText(st.Key->LastDay).c_str());
            break;
        case keystatement::TStanding::NotListed:
            reason = Format("is made with key %s, which %s does not list", idText.c_str(), of.c_str());
            break;
    }
    return nullptr;
}

// Lists the statement's keys whether or not their last day has passed; revoked IDs are left out.
std::string TSigningKeys::Description() const {
    if (!FFromStatement) return "key ID " + strongsign::KeyIdText(strongsign::KeyIdOf(FSingle));
    std::string keys;
    for (const keystatement::TSigningKey& k : FStatement.Keys) {
        if (!keys.empty()) keys += ", ";
        keys += strongsign::KeyIdText(strongsign::KeyIdOf(k.Key));
        if (k.LastDay) keys += " until " + keystatement::DayText(k.LastDay);
    }
    return Format("statement of signing keys sequence %llu by root key %s: key IDs %s",
                  static_cast<unsigned long long>(FStatement.Sequence), FRootKeyId.c_str(),
                  keys.empty() ? "none" : keys.c_str());
}

// Hashes through mapped windows, so the file need not be held in memory whole.
strongsign::TDigest Sha512OfOpenFile(HANDLE file) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) RaiseLastOSError();
    strongsign::TSha512 sha;
    ForEachMappedWindow(file, size.QuadPart, [&](const uint8_t* p, size_t len) { sha.Update(p, len); });
    return sha.Final();
}

namespace {
const size_t kHashInline = 1 << 20;    // below this, no thread is worth starting
const size_t kMaxPending = 16u << 20;  // copied bytes the worker may lag behind
const size_t kPiece = 4u << 20;        // a mapped window is handed over in pieces
}  // namespace

// Destroying a std::thread that is still joinable ends the process, so the worker is joined even
// when Final was never called.
TSha512Beside::~TSha512Beside() { Stop(); }

// Small input is hashed on the calling thread. Two calls of 600 KiB show the switch: the first
// stays inline, the second would pass 1024 KiB and starts the worker. From then on every byte goes
// through the queue, even a tiny piece, which keeps the order and leaves FSha to one thread at a
// time.
void TSha512Beside::Update(const void* data, size_t len) {
    if (len == 0) return;
    if (!FWorker.joinable() && FInline + len <= kHashInline) {
        FSha.Update(data, len);
        FInline += len;
        return;
    }
    if (!FWorker.joinable()) FWorker = std::thread([this] { Run(); });
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < len;) {
        const size_t n = std::min(len - done, kPiece);
        std::unique_lock<std::mutex> lock(FMutex);
        // Holds the caller back when the worker lags: four full pieces of 4 MiB fill the 16 MiB,
        // and a fifth waits. The piece being hashed no longer counts as pending, so up to 20 MiB
        // of copies can exist.
        FRoom.wait(lock, [&] { return FQueue.empty() || FPending + n <= kMaxPending; });
        // The bytes are copied because the caller may reuse its buffer, or unmap its window, as
        // soon as Update returns.
        FQueue.emplace_back(p + done, p + done + n);
        FPending += n;
        FReady.notify_one();
        done += n;
    }
}

void TSha512Beside::Run() {
    for (;;) {
        std::vector<uint8_t> chunk;
        {
            std::unique_lock<std::mutex> lock(FMutex);
            FReady.wait(lock, [&] { return !FQueue.empty() || FDone; });
            // Woken by FDone, the worker still empties the queue first; leaving on FDone alone
            // would lose the end of the data.
            if (FQueue.empty()) return;
            // The swap takes the chunk without copying it. The hashing happens after the lock is
            // released, so Update can queue more in the meantime.
            chunk.swap(FQueue.front());
            FQueue.pop_front();
            FPending -= chunk.size();
        }
        FRoom.notify_one();
        FSha.Update(chunk.data(), chunk.size());
    }
}

// Does nothing when no worker was started or it is already joined, so the destructor may call it
// again after Final.
void TSha512Beside::Stop() {
    if (!FWorker.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // Set under the mutex; otherwise the worker could test the condition, miss the change and
        // the wake-up, and sleep forever while join waits for it.
        FDone = true;
    }
    FReady.notify_one();
    FWorker.join();
}

// FSha may be read only after the join, which also makes the worker's last writes visible here.
strongsign::TDigest TSha512Beside::Final() {
    Stop();  // the worker hashes what is queued before it ends
    return FSha.Final();
}

TStrongVerdict CheckStrongSideFile(const strongsign::TPublicKey& trusted, const std::string& sideFile,
                                   const strongsign::TDigest& distDigest, const std::string& relativePath,
                                   const std::string& version) {
    return CheckStrongSideFile(TSigningKeys(trusted), sideFile, distDigest, relativePath, version);
}

// A missing file is Absent, while something under that name that is not a file is Invalid, so a
// caller can tell unsigned from badly signed. Other read errors leave as exceptions and give no
// verdict.
TStrongVerdict CheckStrongSideFile(const TSigningKeys& trusted, const std::string& sideFile,
                                   const strongsign::TDigest& distDigest, const std::string& relativePath,
                                   const std::string& version) {
    TStrongVerdict v;
    const std::string shown = ShortFileName(sideFile);
    std::string bytes;
    try {
        if (!ReadSmallFile(sideFile, strongsign::kSideFileSize + 1, bytes)) {
            v.State = TStrongVerdict::Absent;
            v.Reason = Format("signature file %s not found", shown.c_str());
            return v;
        }
    } catch (const ENotAFile& e) {
        v.State = TStrongVerdict::Invalid;
        v.Reason = Format("signature file %s is %s, not a file", shown.c_str(), e.Kind().c_str());
        return v;
    }
    return CheckStrongSideBytes(trusted, bytes, shown, distDigest, relativePath, version);
}

TStrongVerdict CheckStrongSideBytes(const TSigningKeys& trusted, const std::string& bytes, const std::string& shown,
                                    const strongsign::TDigest& distDigest, const std::string& relativePath,
                                    const std::string& version) {
    TStrongVerdict v;
    // Invalid from the start, so each early return only has to add its reason; the one way to
    // Valid is past every check.
    v.State = TStrongVerdict::Invalid;
    strongsign::TSideFile side;
    try {
        side = strongsign::DecodeSideFile(Bytes(bytes), bytes.size());
    } catch (const strongsign::EStrongFormatError& e) {
        v.Reason = Format("signature file %s %s", shown.c_str(), e.what());
        return v;
    }
    // Set before the key is looked up, so a verdict on an unknown or revoked key still names it.
    v.KeyId = strongsign::KeyIdText(side.KeyId);
    std::string why;
    const strongsign::TPublicKey* key = trusted.Find(side.KeyId, why);
    if (!key) {
        v.Reason = Format("signature file %s %s", shown.c_str(), why.c_str());
        return v;
    }
    // The path and version are signed along with the digest, so a genuine signature file put
    // beside the same bytes under another path or version does not hold.
    if (!strongsign::Verify(*key, strongsign::Statement(distDigest, relativePath, version), side.Signature)) {
        v.Reason = Format("the signature in %s does not hold for these bytes as %s version %s", shown.c_str(),
                          relativePath.c_str(), version.c_str());
        return v;
    }
    v.State = TStrongVerdict::Valid;
    return v;
}
