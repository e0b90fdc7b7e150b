/*
 * Signs data and checks signatures with RSA over an MD5 digest, and moves the two keys between
 * files and the engine. The key objects only point at the engine's FPrivate and FPublic, so
 * loading a key through one of them changes what the next Sign or Verify uses. The ways to verify
 * differ in how they read and hash the data and meet in digsign::VerifyDigest. FSignature holds
 * the signature last written or read and is shared by these calls.
 */
#include "UDigSign.h"

#include "UFileMapView.h"
#include "UFileUtils.h"
#include "UStream.h"
#include "USysUtils.h"

#include <algorithm>
#include <vector>

namespace {
const char kUnit[] = "UDigSign.cpp";

// Hashes from the stream's current position to its end and leaves the stream there; a read of zero
// bytes is taken as the end.
digsign::TDigest StreamMD5(TStream& data) {
    digsign::TMD5 md5;
    std::vector<uint8_t> buf(64 * 1024);
    for (;;) {
        size_t n = data.Read(buf.data(), buf.size());
        if (n == 0) break;
        md5.Update(buf.data(), n);
    }
    return md5.Final();
}
}  // namespace

// ---- TDigSignKey

void TDigSignKey::LoadFromFile(const std::string& fileName) {
    TFileStream f(fileName.empty() ? FileName : fileName, TFileMode::OpenRead);
    LoadFromStream(f);
}

void TDigSignKey::SaveToFile(const std::string& fileName) {
    std::string name = fileName.empty() ? FileName : fileName;
    TMemoryStream record;
    SaveToStream(record);
    // Written beside the target and moved over it, so an old key file stays whole
    // until the new one is complete.
    std::string temp = name + ".tmp";
    try {
        // The stream must be closed before the move or the deletion below, which its scope inside
        // the try block ensures.
        TFileStream f(temp, TFileMode::Create);
        if (!record.Data().empty()) f.Write(record.Data().data(), record.Data().size());
    } catch (...) {
        DeleteFileA(temp.c_str());
        throw;
    }
    if (!MoveFileExA(temp.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Taken before DeleteFileA, which can replace the thread's last error.
        DWORD err = GetLastError();
        DeleteFileA(temp.c_str());
        throw EStreamError(Format("Cannot create file \"%s\". %s", name.c_str(), SysErrorMessage(err).c_str()));
    }
}

// ---- TRSAKey

TRSAKey::TRSAKey(digsign::TRSAKeyValue* key) : FKey(key) { ORVEL_ASSERT(key != nullptr, kUnit, __LINE__); }

void TRSAKey::LoadFromStream(TStream& stream) {
    int64_t size = stream.GetSize();
    // Checked before the buffer is allocated, so an oversized file is refused without being read.
    if (size > static_cast<int64_t>(digsign::kMaxKeyRecordSize)) throw Exception("Invalid Asymmetric Key");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    stream.SetPosition(0);
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), bytes.size());
    try {
        digsign::DecodeKeyRecord(bytes.data(), bytes.size(), *FKey);
    } catch (const digsign::EKeyRecordError& e) {
        throw Exception(e.what());
    }
}

void TRSAKey::SaveToStream(TStream& stream) {
    std::string record = digsign::EncodeKeyRecord(*FKey);
    stream.Write(record.data(), record.size());
}

// ---- TDigSign

bool TDigSign::VerifyFile(const std::string& fileName) {
    TFileStream f(fileName, TFileMode::OpenReadDenyWrite);
    return VerifyStream(f);
}

bool TDigSign::VerifyStream(TStream& stream) {
    stream.SetPosition(0);
    int64_t size = stream.GetSize();
    const int64_t sigSize = GetSignatureSize();
    if (size <= sigSize) return false;
    // Verify hashes its data stream to the end, so the data needs a stream of its own that stops
    // before the signature: of 164 bytes, the first 100 are copied and the signature is read at
    // position 100.
    TMemoryStream copy;
    int64_t copied = copy.CopyFrom(stream, size - sigSize);
    ORVEL_ASSERT(copied == size - sigSize, kUnit, __LINE__);
    copy.SetPosition(0);
    return Verify(copy, stream, size - sigSize, 0);
}

// The names are saved before the old objects go. Pointers obtained earlier from PrivateKey() or
// PublicKey() dangle afterwards; in TRSASSA the key values survive, since they live in the engine.
void TDigSign::CreateKeys() {
    std::string privName = FPrivateKey ? FPrivateKey->FileName : std::string();
    std::string pubName = FPublicKey ? FPublicKey->FileName : std::string();
    FPrivateKey.reset();
    FPublicKey.reset();
    FPrivateKey = CreatePrivateKey();
    FPublicKey = CreatePublicKey();
    FPrivateKey->FileName = privName.empty() ? GetExeFolder() + "private.key" : privName;
    FPublicKey->FileName = pubName.empty() ? GetExeFolder() + "public.key" : pubName;
}

// ---- TRSASSA

TRSASSA::TRSASSA() { CreateKeys(); }

std::unique_ptr<TDigSignKey> TRSASSA::CreatePrivateKey() { return std::make_unique<TRSAKey>(&FPrivate); }

std::unique_ptr<TDigSignKey> TRSASSA::CreatePublicKey() { return std::make_unique<TRSAKey>(&FPublic); }

void TRSASSA::GenerateKeys() {
    try {
        digsign::GenerateKeyPair(FPrivate, FPublic);
    } catch (const std::runtime_error& e) {
        throw Exception(e.what());
    }
    CreateKeys();
}

int TRSASSA::GetSignatureSize() {
    ORVEL_ASSERT(FSignature.empty() || FSignature.size() == digsign::kSignatureSize, kUnit, __LINE__);
    return static_cast<int>(digsign::kSignatureSize);
}

void TRSASSA::ReadSignature(TStream& stream) {
    FSignature.assign(digsign::kSignatureSize, '\0');
    try {
        stream.ReadBuffer(&FSignature[0], FSignature.size());
    } catch (...) {
        // A partly filled buffer would break the rule that FSignature is empty or 64 bytes long,
        // which GetSignatureSize asserts.
        FSignature.clear();
        throw;
    }
}

void TRSASSA::WriteSignature(TStream& stream) {
    ORVEL_ASSERT(FSignature.size() == digsign::kSignatureSize, kUnit, __LINE__);
    stream.Write(FSignature.data(), FSignature.size());
}

void TRSASSA::CheckPublicKey() const {
    if (FPublic.Empty()) throw Exception("Invalid RSA public key");
}

void TRSASSA::Sign(TStream& data, TStream& signature, int64_t sigPos) {
    if (FPrivate.Empty()) throw Exception("Invalid RSA private key");
    // Hashing leaves data at its end, so when both arguments are one stream and sigPos is
    // negative, the signature lands right behind the data.
    digsign::TDigest digest = StreamMD5(data);
    digsign::TSignature s;
    bool fits;
    try {
        fits = digsign::SignDigest(FPrivate, digest, s);
    } catch (const std::runtime_error&) {
        throw Exception("Invalid RSA private key");
    }
    ORVEL_ASSERT(fits, kUnit, __LINE__);
    FSignature.assign(s.begin(), s.end());
    if (sigPos >= 0) signature.SetPosition(sigPos);
    WriteSignature(signature);
}

bool TRSASSA::Verify(TStream& data, TStream& signature, int64_t sigPos, int64_t dataPos) {
    CheckPublicKey();
    if (sigPos >= 0) signature.SetPosition(sigPos);
    // The signature is read before the data is positioned, so both arguments may be one stream, as
    // with a signature at 0 and the data from 64 to the end.
    ReadSignature(signature);
    if (dataPos >= 0) data.SetPosition(dataPos);
    digsign::TDigest digest = StreamMD5(data);
    digsign::TSignature s;
    std::copy(FSignature.begin(), FSignature.end(), s.begin());
    return digsign::VerifyDigest(FPublic, digest, s);
}

bool TRSASSA::VerifyFile(const std::string& fileName) {
    TFileMapView view(fileName);
    const int32_t sigSize = static_cast<int32_t>(digsign::kSignatureSize);
    // Comes before the key check, so a file without at least one data byte answers false even when
    // no public key is loaded.
    if (view.Size() <= sigSize) return false;
    CheckPublicKey();
    const int32_t dataSize = view.Size() - sigSize;
    digsign::TDigest digest = digsign::MD5(view.Access(0, dataSize), static_cast<size_t>(dataSize));
    return VerifyDigestWith(digest, view.Access(dataSize, sigSize));
}

// Expects 64 readable bytes at signature and a public key already checked by the caller; without a
// key it answers false instead of raising.
bool TRSASSA::VerifyDigestWith(const digsign::TDigest& digest, const uint8_t* signature) {
    digsign::TSignature s;
    std::copy(signature, signature + s.size(), s.begin());
    FSignature.assign(s.begin(), s.end());
    return digsign::VerifyDigest(FPublic, digest, s);
}

bool TRSASSA::VerifyDigest(const digsign::TDigest& digest, const uint8_t* signature) {
    CheckPublicKey();
    return VerifyDigestWith(digest, signature);
}

bool TRSASSA::VerifyOpenFile(void* fileHandle) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(static_cast<HANDLE>(fileHandle), &size)) RaiseLastOSError();
    const int64_t sigSize = static_cast<int64_t>(digsign::kSignatureSize);
    if (size.QuadPart <= sigSize) return false;
    CheckPublicKey();
    const int64_t dataSize = size.QuadPart - sigSize;
    digsign::TMD5 md5;
    uint8_t sig[digsign::kSignatureSize];
    // File offset of the current window; the arithmetic below relies on windows that arrive in
    // order and without gaps from offset 0.
    int64_t ofs = 0;
    ForEachMappedWindow(static_cast<HANDLE>(fileHandle), size.QuadPart, [&](const uint8_t* p, size_t len) {
        // The signature may straddle two windows.
        const int64_t end = ofs + static_cast<int64_t>(len);
        // With 100 data bytes and windows [0, 120) and [120, 164), the first hashes 100 bytes and
        // fills sig[0..19], the second hashes none and fills sig[20..63].
        if (ofs < dataSize) md5.Update(p, static_cast<size_t>(std::min(end, dataSize) - ofs));
        for (int64_t i = std::max(ofs, dataSize); i < end; ++i) sig[i - dataSize] = p[i - ofs];
        ofs = end;
    });
    return VerifyDigestWith(md5.Final(), sig);
}
