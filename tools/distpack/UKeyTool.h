// distpack's side of the root keys and the statement of signing keys: the root key pair,
// the root public keys a program holds, and the making and showing of a statement. The
// verbs that call these (keygen --root, keys issue, keys show) only read their command
// lines.
#pragma once

#include "UCommandLine.h"
#include "UKeyStatementCore.h"
#include "UStrongSign.h"

#include <optional>
#include <string>
#include <vector>

namespace distpack {

// keygen --root: DIR\root.key (sealed under passphrase when given) and DIR\root.pub.
int KeyGenRoot(const std::string& dir, bool force, const std::optional<std::string>& passphrase);

// The root public keys of a root.pub file, or of the resource "RootKey" of a program;
// false when the program holds none. Exception when they cannot be read.
[[nodiscard]] bool ReadRootPublicKeys(const std::string& fileName, keystatement::TPublicKeyList& keys);

// Whether the file begins as a program ("MZ").
bool IsProgramFile(const std::string& fileName);

// The statement of signing keys in force for the distributive dist under roots (the one
// in the ".dist" folder dist lies in), as the tools show it; false with the reason.
bool StatementForDistributive(const std::string& dist, const keystatement::TPublicKeyList& roots,
                              std::optional<TSigningKeys>& keys, std::string& reason);

struct TKeysIssue {
    std::string RootKey;              // root.key
    std::vector<std::string> Add;     // ed25519.pub files
    std::vector<std::string> Revoke;  // key IDs
    std::string NotAfter;             // YYYY-MM-DD for every added key, or empty
    std::string Sequence;             // empty: one more than Out's
    std::string Out;                  // the statement written
    TPassphraseOptions Passphrase;    // of RootKey
};
int KeysIssue(const TKeysIssue& a);

struct TKeysShow {
    std::string File;
    std::string Loader;  // a program or root.pub to verify with; empty: not checked
    bool Json = false;
};
// Exit 0 when it verifies (or nothing to verify with was given), 1 when it does not.
int KeysShow(const TKeysShow& a);

// "keys issue" and "keys show", under the command "keys".
void AddKeys(TCommandLine& line);

}  // namespace distpack
