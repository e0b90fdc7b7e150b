/*
 * Decides whether a folder's statement of signing keys may be used, by passing it through a chain
 * of refusals. LoadStatementInForce first reads the recorded sequence number as the floor, then
 * has the file read, decoded, checked against the root keys and compared with that floor. A
 * refusal comes back as false with its text in reason, and the caller's result is filled in after
 * the last test has passed. The record is raised last, so a refused statement cannot move the
 * floor.
 */
#include "UKeyStatement.h"

#include "UFileUtils.h"
#include "USysUtils.h"

std::string StatementFileIn(const std::string& distFolder) {
    return AddPathDelimiter(distFolder) + keystatement::kStatementFileName;
}

std::string SequenceFileIn(const std::string& distFolder) { return AddPathDelimiter(distFolder) + kSequenceFileName; }

uint64_t ReadAcceptedSequence(const std::string& distFolder) {
    const std::string file = SequenceFileIn(distFolder);
    std::string text;
    // No record gives 0, a floor that every sequence number meets.
    if (!ReadSmallFile(file, 64, text)) return 0;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    uint64_t v = 0;
    // An empty record is an error, not 0: taking it as 0 would drop the floor without notice.
    // Twenty digits are the most a 64-bit number needs.
    bool ok = !text.empty() && text.size() <= 20;
    for (char c : text) {
        // Tested before the multiplication, so that v * 10 + 9 cannot wrap: v may be at most
        // 1844674407370955160, which makes 18446744073709551609 the highest number read.
        if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) {
            ok = false;
            break;
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!ok)
        throw Exception(Format("The record of the highest statement of signing keys accepted, %s, holds no number",
                               ShortFileName(file).c_str()));
    return v;
}

void RecordAcceptedSequence(const std::string& distFolder, uint64_t sequence) {
    // An unreadable record raises here, before the write, and so is not overwritten.
    if (ReadAcceptedSequence(distFolder) >= sequence) return;
    WriteFileAtomic(SequenceFileIn(distFolder), Format("%llu\r\n", static_cast<unsigned long long>(sequence)));
}

bool CheckStatementBytes(const std::string& bytes, const std::string& shown,
                         const std::vector<strongsign::TPublicKey>& roots, uint64_t floor, TAcceptedStatement& out,
                         std::string& reason) {
    keystatement::TStatement s;
    try {
        s = keystatement::DecodeStatement(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    } catch (const strongsign::EStrongFormatError& e) {
        reason = Format("the statement of signing keys %s %s", shown.c_str(), e.what());
        return false;
    }
    // The signature is judged before the sequence number, which means nothing until a root key
    // vouches for it.
    const strongsign::TPublicKey* root = keystatement::VerifyStatement(s, roots);
    if (!root) {
        std::string ids;
        for (const strongsign::TPublicKey& k : roots) ids += (ids.empty() ? "" : ", ") + KeyIdTextOf(k);
        reason = Format("the statement of signing keys %s is signed by key %s, not by a root key of %s (%s)",
                        shown.c_str(), strongsign::KeyIdText(s.RootKeyId).c_str(), "loader.exe", ids.c_str());
        return false;
    }
    // An equal number passes, or the statement in force would be refused once its own number is
    // recorded: with floor 7, 7 holds and 6 does not.
    if (s.Sequence < floor) {
        reason = Format(
            "the statement of signing keys %s has sequence number %llu, older than %llu, the highest accepted "
            "(a rollback)",
            shown.c_str(), static_cast<unsigned long long>(s.Sequence), static_cast<unsigned long long>(floor));
        return false;
    }
    out.Statement = std::move(s);
    out.RootKeyId = KeyIdTextOf(*root);
    return true;
}

bool ReadStatementFile(const std::string& file, const std::vector<strongsign::TPublicKey>& roots, uint64_t floor,
                       TAcceptedStatement& out, std::string& reason) {
    const std::string shown = ShortFileName(file);
    std::string bytes;
    try {
        if (!ReadSmallFile(file, keystatement::kMaxStatementSize + 1, bytes)) {
            reason = Format("the statement of signing keys %s is missing", shown.c_str());
            return false;
        }
    } catch (const std::exception& e) {
        reason = Format("the statement of signing keys %s cannot be read: %s", shown.c_str(), e.what());
        return false;
    }
    return CheckStatementBytes(bytes, shown, roots, floor, out, reason);
}

bool LoadStatementInForce(const std::string& distFolder, const std::vector<strongsign::TPublicKey>& roots,
                          TAcceptedStatement& out, std::string& reason, bool record) {
    uint64_t floor = 0;
    // A damaged record refuses the statement instead of falling back to floor 0.
    try {
        floor = ReadAcceptedSequence(distFolder);
    } catch (const std::exception& e) {
        reason = e.what();
        return false;
    }
    if (!ReadStatementFile(StatementFileIn(distFolder), roots, floor, out, reason)) {
        reason += "; a loader with root keys accepts no distributive without a valid one";
        return false;
    }
    if (record && out.Statement.Sequence > floor) {
        try {
            RecordAcceptedSequence(distFolder, out.Statement.Sequence);
        } catch (const std::exception&) {
            // A folder this process may not write: the statement holds all the same.
        }
    }
    return true;
}
