// Signing and verification of distributives and the stored form of their RSA keys.
// The product only verifies (public key); key generation and signing serve the
// producer of distributives.
#pragma once

#include "UDigSignCore.h"

#include <cstdint>
#include <memory>
#include <string>

class TStream;

// A key object with its default file.
class TDigSignKey {
public:
    virtual ~TDigSignKey() = default;
    std::string FileName;

    // Reads the key record from the whole stream, from position 0.
    virtual void LoadFromStream(TStream& stream) = 0;
    // Writes the key record at the stream's current position.
    virtual void SaveToStream(TStream& stream) = 0;
    // An empty name means FileName.
    virtual void LoadFromFile(const std::string& fileName = std::string());
    // An empty name means FileName; the file is replaced as a whole.
    virtual void SaveToFile(const std::string& fileName = std::string());
};

// A key of the RSA engine; stands for that key (not owned) and must not outlive it.
class TRSAKey : public TDigSignKey {
public:
    explicit TRSAKey(digsign::TRSAKeyValue* key);
    // Raises Exception "Invalid RSA Key" / "Invalid Asymmetric Key".
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    digsign::TRSAKeyValue& Key() { return *FKey; }

private:
    digsign::TRSAKeyValue* FKey;
};

// Abstract signer / verifier owning its two key objects.
class TDigSign {
public:
    virtual ~TDigSign() = default;
    TDigSignKey* PrivateKey() const { return FPrivateKey.get(); }
    TDigSignKey* PublicKey() const { return FPublicKey.get(); }

    virtual std::unique_ptr<TDigSignKey> CreatePrivateKey() = 0;
    virtual std::unique_ptr<TDigSignKey> CreatePublicKey() = 0;
    virtual void GenerateKeys() = 0;
    virtual int GetSignatureSize() = 0;
    // Signs the data stream from its position to its end; moves the signature stream to
    // sigPos when sigPos >= 0, then writes the signature.
    virtual void Sign(TStream& data, TStream& signature, int64_t sigPos = -1) = 0;
    // Reads the signature (at sigPos when >= 0) and checks it against the data stream
    // from dataPos (when >= 0) or its position, to its end. False for a bad signature.
    [[nodiscard]] virtual bool Verify(TStream& data, TStream& signature, int64_t sigPos = -1, int64_t dataPos = -1) = 0;
    // A file whose last bytes are the signature of everything before them; the base form
    // reads it through a stream.
    [[nodiscard]] virtual bool VerifyFile(const std::string& fileName);
    // The same check on a stream (from its start): the data part is copied into memory.
    [[nodiscard]] bool VerifyStream(TStream& stream);
    // Replaces both key objects, keeping their file names (defaults "private.key" and
    // "public.key" in the application folder).
    void CreateKeys();

protected:
    std::unique_ptr<TDigSignKey> FPrivateKey;
    std::unique_ptr<TDigSignKey> FPublicKey;
};

// The RSA-512 / MD5 scheme of the distributives.
class TRSASSA : public TDigSign {
public:
    TRSASSA();
    std::unique_ptr<TDigSignKey> CreatePrivateKey() override;
    std::unique_ptr<TDigSignKey> CreatePublicKey() override;
    void GenerateKeys() override;
    int GetSignatureSize() override;
    // Raises "Invalid RSA private key" without a private key.
    void Sign(TStream& data, TStream& signature, int64_t sigPos = -1) override;
    // Raises "Invalid RSA public key" without a public key and the stream's read error
    // when fewer than 64 signature bytes are there; every other failure answers false.
    [[nodiscard]] bool Verify(TStream& data, TStream& signature, int64_t sigPos = -1, int64_t dataPos = -1) override;
    // Hashes the file straight from a read-only mapped view; raises the view's errors.
    [[nodiscard]] bool VerifyFile(const std::string& fileName) override;
    // The same check of a file its caller holds open for reading (a Windows file handle),
    // so that what the caller reads afterwards through that handle is what was verified;
    // hashed through mapped windows, so the file may exceed the address space.
    [[nodiscard]] bool VerifyOpenFile(void* fileHandle);

    // The check of a digest of the data (MD5) against a 64-byte signature, for a caller
    // that hashed the data itself; raises "Invalid RSA public key" without a key.
    [[nodiscard]] bool VerifyDigest(const digsign::TDigest& digest, const uint8_t* signature);

    // The engine's keys (modulus and exponent), for the producer and for tests.
    digsign::TRSAKeyValue& PrivateKeyValue() { return FPrivate; }
    digsign::TRSAKeyValue& PublicKeyValue() { return FPublic; }

private:
    void ReadSignature(TStream& stream);
    void WriteSignature(TStream& stream);
    void CheckPublicKey() const;
    [[nodiscard]] bool VerifyDigestWith(const digsign::TDigest& digest, const uint8_t* signature);

    digsign::TRSAKeyValue FPrivate;
    digsign::TRSAKeyValue FPublic;
    // The engine's signature buffer: empty or 64 bytes.
    std::string FSignature;
};
