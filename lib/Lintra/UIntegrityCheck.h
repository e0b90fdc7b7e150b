// The integrity check of one installed file against its distributive, as one value in and
// one verdict out: the target is resolved once (file, version, distributive, side file),
// the check says what it found (intact, missing, differs and how) and what it did
// (restored from where in how long, left as it is, failed and why). The factory's
// start-up and the tools use this one check; the factory's line for a file that was not
// whole is made here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TDistPacker;  // UDist.h

// One file to check, resolved once.
struct TIntegrityTarget {
    std::string FileSpec;      // full path of the installed file
    std::string Version;       // the version the registry gives it
    std::string DistFileSpec;  // its distributive
    std::string SideFileSpec;  // the distributive's strong signature (it may not exist)
    bool Reanimate = true;     // the registry lets a restore write the file
};

// What the installed file was found to be, held against the distributive's figures.
enum class TFileCondition {
    Intact,          // the distributive's size and CRC
    Missing,         //
    SizeDiffers,     // FoundSize, ExpectedSize
    CRCDiffers,      // same size; FoundCRC, ExpectedCRC
    ContentDiffers,  // same size and CRC, other bytes (only when asked to compare them)
    NotCompared,     // the distributive could not be read or verified: Reason
};

// What the check did about it.
enum class TIntegrityAction {
    None,        // nothing to do, or not asked to repair
    Restored,    // written from the distributive: RestoredFrom, RestoreMs
    LeftAsItIs,  // the registry says no restore ("reanimate-from-dist" false)
    Failed,      // the restore failed: Reason
};

struct TIntegrityVerdict {
    TFileCondition Condition = TFileCondition::NotCompared;
    TIntegrityAction Action = TIntegrityAction::None;
    int64_t FoundSize = 0;
    int64_t ExpectedSize = 0;
    uint32_t FoundCRC = 0;
    uint32_t ExpectedCRC = 0;
    int64_t DifferenceAt = -1;  // ContentDiffers: the first byte that differs
    std::string RestoredFrom;
    double RestoreMs = 0;
    std::string Reason;  // Failed or NotCompared: the message of the failure
    // The reason lies in the distributive or its side file (missing, not verifying, badly
    // formed), not in writing the installed file: a fresh copy of the pair may mend it.
    bool DistributiveAtFault = false;

    // The file is there and is its distributive's content, or was just made so.
    bool Whole() const { return Condition == TFileCondition::Intact || Action == TIntegrityAction::Restored; }
    // The file is there (whole or not), as far as the check saw.
    bool Present() const {
        return Action == TIntegrityAction::Restored ||
               (Condition != TFileCondition::Missing && Condition != TFileCondition::NotCompared);
    }
};

class TIntegrityCheck {
public:
    enum class TMode {
        Restore,  // repair what the target lets be repaired
        Report,   // never write
    };

    // The packer verifies and unpacks; it must outlive the check.
    explicit TIntegrityCheck(TDistPacker& packer) : FPacker(packer) {}

    // The target of fileSpec at version: its distributive under rootDir (empty: the
    // default, beside the application folder) named relative to baseDir (empty: the
    // application folder). Raises the naming errors of the distributives.
    TIntegrityTarget Resolve(const std::string& fileSpec, const std::string& version, bool reanimate,
                             const std::string& rootDir = std::string(), const std::string& baseDir = std::string());

    // The check, and in Restore mode the repair the target allows. Failures of the check
    // and the restore are the verdict's, not raised. deep (Report mode): the distributive
    // is also unpacked, which proves it would serve a restore (NotCompared with the reason
    // when not), and a file with its figures is held byte for byte against the content.
    [[nodiscard]] TIntegrityVerdict Check(const TIntegrityTarget& target, TMode mode, bool deep = false);

private:
    void Unpack(TIntegrityVerdict& v);

    TDistPacker& FPacker;
};

// The line of the start-up log for a file that was not whole ("" for one that was), e.g.
// Файл "C:\App\bin\lib\x.dll" отсутствует: восстановлен из "C:\App\.dist\lib\x.dll.1.0.0.0.dist" за 12ms
std::string IntegrityLogLine(const TIntegrityTarget& target, const TIntegrityVerdict& verdict);

// What a restore or a copy cut short leaves in a folder and a start-up clears away: its
// temporary (name + "." + <unique part> + ".~dist.tmp") or a lock file
// (name + ".~dist.lock") that no process holds.
struct TLeftover {
    std::string FileSpec;
    bool Lock = false;
};
std::vector<TLeftover> FindLeftovers(const std::string& folder);
