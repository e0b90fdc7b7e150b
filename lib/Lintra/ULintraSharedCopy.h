// The copy of distributives from the registry's source (its "shared-path": a folder or a
// web server) into the local distributive folder, once per file during initialisation,
// before the file's integrity check. A file's distributive and its side file are one
// pair: both come into temporaries, are verified together and only then replace the
// local pair. A pair the local folder already holds as the source has it is not copied.
#pragma once

#include "UDateTimeUtils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TDistSource;        // UDistSource.h
class TDistNamer;         // UDist.h
class TDistVerifier;      // UDist.h
class TStaleTempSweeper;  // UDist.h

class TSharedCopy {
public:
    // prepare gives a new verifier what the factory's packer has (the loader's keys).
    // timeout: the limit of one transfer, a fraction of a day.
    TSharedCopy(const std::string& source, TDateTime timeout, std::function<void(TDistVerifier&)> prepare);
    ~TSharedCopy();
    TSharedCopy(const TSharedCopy&) = delete;
    TSharedCopy& operator=(const TSharedCopy&) = delete;

    // False once the source did not answer or a copy failed: no later file of this
    // initialisation waits for it again.
    bool Reachable() const { return FReachable; }

    // Before the first file: the files of the source's root that every distributive
    // depends on come first (what the source says of all its files at once, and under a
    // loader with root keys the statement of signing keys). True when a new statement was
    // put in place: verifiers made before follow the old one.
    bool CopyRootFiles();
    // The pair of one registered file, when the source has a newer one.
    void Copy(const std::string& fileSpec, const std::string& version);
    // After the local pair of fileSpec failed its check: the source's pair again, whatever
    // the local one looks like; true when a verified pair from the source is now in place.
    bool FetchAgain(const std::string& fileSpec, const std::string& version);
    // After the last file: what the source keeps of this start-up's copies is written.
    void Finish();

    // An unversioned distributive larger than this, and larger than four times its
    // installed file, is not copied: without a version there is nothing to verify it by.
    static constexpr int64_t kUnversionedLimit = 64LL << 20;

private:
    enum class TResult { Copied, Current, Skipped, Unreachable };
    // The statement of signing keys, put in place only when one of the loader's root keys
    // signed it and it is not older than the one in force; a refusal is logged and leaves
    // the local statement as it was.
    bool CopyStatement();
    // The source's index (UDistIndex.h), when it may have one: what it says has not
    // changed needs no request.
    void CopyIndex();
    TResult CopyPair(const std::string& fileSpec, const std::string& version, bool force);
    // The limit of an unversioned file's distributive.
    static int64_t UnversionedLimit(const std::string& fileSpec);
    // The source is out of reach: the copy's text, or the time-limit line.
    void GiveUp(const std::string& errorText);
    TDistVerifier& Verifier();

    std::string FSource;
    TDateTime FTimeout;
    std::function<void(TDistVerifier&)> FPrepare;
    std::unique_ptr<TDistSource> FDistSource;
    std::unique_ptr<TDistVerifier> FVerifier;     // on first use
    std::unique_ptr<TStaleTempSweeper> FSweeper;  // of the local distributive folders
    bool FReachable = true;
    std::unique_ptr<TDistNamer> FNamer;  // under GetDefaultDistDir(), once known
};
