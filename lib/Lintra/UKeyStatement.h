// The statement of signing keys of a distributive folder (".dist\signing-keys.statement")
// under a loader that holds root keys: reading it against the root keys and the highest
// sequence number accepted so far, and putting a newer one in place.
//
// The highest sequence number accepted is kept in ".dist\signing-keys.sequence" (its
// decimal text), beside the statement, written in one piece (temporary and rename), and
// only ever raised. A statement below it is a rollback and is refused, also when it is
// the one in place. The number is protected only as the folder is: whoever may write
// ".dist" may remove both files, and then the next statement offered is taken at its
// word (still only when a root key signed it). Keep ".dist" writable only by those who
// may change loader.exe.
#pragma once

#include "UKeyStatementCore.h"
#include "UStrongSign.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr char kSequenceFileName[] = "signing-keys.sequence";

// distFolder: the ".dist" folder, ending in "\".
std::string StatementFileIn(const std::string& distFolder);
std::string SequenceFileIn(const std::string& distFolder);

// The highest sequence number accepted in distFolder; 0 when none was. Exception when
// the file is there but does not hold a number.
uint64_t ReadAcceptedSequence(const std::string& distFolder);
// Raises the recorded number to sequence (never lowers it). Raises on failure.
void RecordAcceptedSequence(const std::string& distFolder, uint64_t sequence);

struct TAcceptedStatement {
    keystatement::TStatement Statement;
    std::string RootKeyId;
};

// The statement in bytes (its name shown as shown), when a root key of roots signed it
// and its sequence number is at least floor; false with the reason otherwise.
bool CheckStatementBytes(const std::string& bytes, const std::string& shown,
                         const std::vector<strongsign::TPublicKey>& roots, uint64_t floor, TAcceptedStatement& out,
                         std::string& reason);
// The same for a file; a missing or unreadable file is a reason too.
bool ReadStatementFile(const std::string& file, const std::vector<strongsign::TPublicKey>& roots, uint64_t floor,
                       TAcceptedStatement& out, std::string& reason);

// The statement in force in distFolder under roots: the signing keys it names, or the
// reason no distributive verifies (missing, unreadable, not signed by a root key, a
// rollback). One in force with a higher number than the recorded one raises the record
// (a failure to do so is not an error: the statement still holds); the tools, which
// only look, pass record false.
bool LoadStatementInForce(const std::string& distFolder, const std::vector<strongsign::TPublicKey>& roots,
                          TAcceptedStatement& out, std::string& reason, bool record = true);
