/*
 * Creates root key pairs, signs and prints statements of signing keys, and finds the statement
 * that applies to a distributive. KeyGenRoot makes the pair, and KeysIssue opens its private half
 * to sign a statement built from the command line. KeysShow decodes such a statement and, given a
 * loader or a root key file, checks its signature with the keys that ReadRootPublicKeys finds
 * there. AddKeys registers both keys verbs with the command line, whose parser fills the options
 * structs they run on. A malformed option value raises EUsage and other failures raise Exception,
 * whereas a signature that does not verify is a result, told by the exit code.
 */
#include "UKeyTool.h"

#include "UKeyStatement.h"
#include "UReport.h"
#include "UToolFiles.h"
#include "UStrongSign.h"
#include "UStrongTool.h"

#include "UDigSignCore.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "UStrUtils.h"

#include <algorithm>

namespace distpack {

using keystatement::TStatement;
using strongsign::TKeyRole;

int KeyGenRoot(const std::string& dir, bool force, const std::optional<std::string>& passphrase) {
    const std::string folder = AddPathDelimiter(FullName(dir));
    const std::string privateName = folder + kRootPrivateKeyName, publicName = folder + kRootPublicKeyName;
    // One existing file of the two is enough to refuse, since the new pair replaces both names.
    for (const std::string* name : {&privateName, &publicName})
        if (FileOrDirExists(*name) && !force)
            throw Exception(
                Format("%s already exists; --force replaces it (every loader that holds the old root key "
                       "then trusts statements only from that one)",
                       name->c_str()));
    // Done before any key material exists, so a refusal here leaves nothing to clean up.
    CheckDirAccess(folder);
    strongsign::TSeed seed;
    strongsign::TSalt salt;
    digsign::SystemRandom(seed.data(), seed.size());
    digsign::SystemRandom(salt.data(), salt.size());
    // The public key is computed from the seed, so this and the encoding below must come before
    // the seed is wiped.
    const strongsign::TPublicKey pub = strongsign::PublicKeyOf(seed);
    // A null passphrase stores the key unprotected. The Root role goes into both files, and
    // KeysIssue asks for that same role when it loads the private one.
    const std::unique_ptr<TFileReplacer> privateFile =
        NewFile(privateName,
                strongsign::EncodePrivateKeyFile(seed, passphrase ? &*passphrase : nullptr, salt,
                                                 strongsign::kScryptLogN, TKeyRole::Root),
                true);
    // The seed is the private key itself, so it is cleared as soon as the file holds it.
    // SecureZeroMemory is used because the compiler may drop a plain memset of memory that is not
    // read again.
    SecureZeroMemory(seed.data(), seed.size());
    const std::unique_ptr<TFileReplacer> publicFile =
        NewFile(publicName, strongsign::EncodePublicKeyFile(pub, TKeyRole::Root), false);
    // Both files go in as one step: a new private key beside the old public one would sign
    // statements which that public key does not verify.
    PlaceTogether({privateFile.get(), publicFile.get()}, {}, "the old root key pair");
    const std::string id = KeyIdTextOf(pub);
    Out("Root private key: " + privateName + " (key ID " + id +
        (passphrase ? ", protected by the passphrase; keep it offline)" : "; keep it offline)"));
    Out("Root public key:  " + publicName + " (key ID " + id + ")");
    // A missing passphrase is allowed: the warning goes to standard error and the exit code stays
    // 0.
    if (!passphrase)
        Err("distpack: warning: the root private key " + privateName +
            " is stored unprotected (no passphrase); --passphrase-file FILE or --passphrase-env NAME protects it");
    return kExitOk;
}

// The callback gets a null pointer when fileName is itself a key file, which gives a list of one
// key, and the resource's bytes when it is a program, which may hold several. False means that a
// program lacks the resource.
bool ReadRootPublicKeys(const std::string& fileName, keystatement::TPublicKeyList& keys) {
    return ReadKeyFromFileOrProgram(fileName, kRootKeyResource, [&](const std::string* bytes) {
        keys = !bytes ? keystatement::TPublicKeyList{LoadStrongPublicKeyFile(fileName, TKeyRole::Root)}
                      : DecodeRootKeys(*bytes);
    });
}

bool IsProgramFile(const std::string& fileName) {
    std::string head;
    return ReadSmallFile(fileName, 2, head) && head == "MZ";
}

// Looks for the statement in the distributive's ".dist" folder, or beside the file when it lies in
// none. On false, keys is left as it was.
bool StatementForDistributive(const std::string& dist, const keystatement::TPublicKeyList& roots,
                              std::optional<TSigningKeys>& keys, std::string& reason) {
    const std::string upper = AnsiUpperCase(dist);
    const size_t at = upper.rfind("\\.DIST\\");
    // The search ignores case and takes the last ".dist" folder of the path; 7 is the length of
    // "\.DIST\". For C:\App\.dist\sub\a.exe the match is at 6, and the first 13 characters give
    // C:\App\.dist\.
    const std::string folder = at == std::string::npos ? ExtractFilePath(dist) : dist.substr(0, at + 7);
    TAcceptedStatement accepted;
    if (!LoadStatementInForce(folder, roots, accepted, reason, false)) return false;
    // Just the Statement member is moved from, so RootKeyId can still be read in the same call.
    keys.emplace(std::move(accepted.Statement), TodayUTC(), accepted.RootKeyId);
    return true;
}

namespace {

TStatement ReadStatementOf(const std::string& file) {
    std::string bytes;
    // Reads up to one byte more than the largest statement, so that a longer file reaches the
    // decoder over the limit and not cut down to a permitted size.
    if (!ReadSmallFile(file, keystatement::kMaxStatementSize + 1, bytes))
        throw Exception(Format("File %s not found", file.c_str()));
    try {
        return keystatement::DecodeStatement(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    } catch (const strongsign::EStrongFormatError& e) {
        throw Exception(file + " " + e.what());
    }
}

bool ParseKeyId(const std::string& text, strongsign::TKeyId& id) {
    // Two digits for each byte; this exact length also keeps the index below inside the text.
    if (text.size() != 2 * id.size()) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        unsigned v = 0;
        for (size_t j = 0; j < 2; ++j) {
            const char c = text[2 * i + j];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) return false;
            // The high digit comes first: "a1" gives 10, then 10 * 16 + 1 = 161. On a bad digit
            // the function returns with id partly filled, so callers must not use it then.
            v = v * 16 + static_cast<unsigned>(d);
        }
        id[i] = static_cast<uint8_t>(v);
    }
    return true;
}

bool ParseSequence(const std::string& text, uint64_t& v) {
    v = 0;
    // Nineteen digits reach at most 9999999999999999999, which is below 2 to the 64th (about
    // 1.8e19), so the sum below cannot overflow. Leading zeros are accepted and "0" is refused,
    // because 0 means that there is no earlier statement.
    if (text.empty() || text.size() > 19) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v > 0;
}

}  // namespace

// Checks the options, the listed keys and the sequence before it opens the root key, so a mistake
// in them is told before the seed is in memory.
int KeysIssue(const TKeysIssue& a) {
    const std::optional<std::string> passphrase = ReadPassphrase(a.Passphrase.File, a.Passphrase.Env);
    const std::string rootName = ExistingFile(a.RootKey);
    const std::string out = FullName(a.Out);
    TStatement s;
    // 0 means no last day. A day given by --not-after applies to every key added in this run.
    uint32_t lastDay = 0;
    if (!a.NotAfter.empty() && !keystatement::ParseDay(a.NotAfter, lastDay))
        throw EUsage(Format("--not-after %s is not a day YYYY-MM-DD of the years 2000 to 9999", a.NotAfter.c_str()));
    for (const std::string& given : a.Add) {
        const std::string name = ExistingFile(given);
        s.Keys.push_back({LoadStrongPublicKeyFile(name), lastDay});
    }
    for (const std::string& text : a.Revoke) {
        strongsign::TKeyId id;
        if (!ParseKeyId(text, id))
            throw EUsage(Format("--revoke %s is not a key ID of 16 hexadecimal digits", text.c_str()));
        s.Revoked.push_back(id);
    }
    uint64_t previous = 0;
    // An existing output must decode as a statement: any other file there makes ReadStatementOf
    // throw, and so it is not overwritten.
    if (FileOrDirExists(out)) previous = ReadStatementOf(out).Sequence;
    // With no earlier file the first number is 1; over a statement with 4 the default is 5. A
    // number given by hand must be higher, so 4 over 4 is refused too.
    if (a.Sequence.empty()) {
        s.Sequence = previous + 1;
    } else if (!ParseSequence(a.Sequence, s.Sequence)) {
        throw EUsage(Format("--sequence %s is not a number from 1 on", a.Sequence.c_str()));
    } else if (s.Sequence <= previous) {
        throw Exception(Format(
            "--sequence %llu is not above %llu, the sequence of %s: every installation that "
            "has that one would refuse it as a rollback",
            static_cast<unsigned long long>(s.Sequence), static_cast<unsigned long long>(previous), out.c_str()));
    }
    const strongsign::TPrivateKeyFile rootFile = LoadStrongPrivateKeyFile(rootName, TKeyRole::Root);
    strongsign::TSeed seed;
    try {
        seed = strongsign::OpenPrivateKey(rootFile, passphrase ? &*passphrase : nullptr);
    } catch (const strongsign::EStrongFormatError& e) {
        // The hint is added when the file is protected and no passphrase came; with a wrong
        // passphrase it would mislead.
        const char* hint =
            rootFile.Protected && !passphrase ? " (--passphrase-file FILE or --passphrase-env NAME)" : "";
        throw Exception(rootName + " " + e.what() + hint);
    }
    try {
        // Signing also fills in s.RootKeyId, which is printed below, so it must come before both
        // the encoding and the messages.
        keystatement::SignStatement(s, seed);
    } catch (const strongsign::EStrongFormatError& e) {
        SecureZeroMemory(seed.data(), seed.size());
        throw Exception(std::string("The statement ") + e.what());
    }
    SecureZeroMemory(seed.data(), seed.size());
    // Written after signing has succeeded, so a refused statement leaves the previous file in
    // place.
    WriteFileAtomic(out, keystatement::EncodeStatement(s));
    Out(Format("Statement of signing keys %s: sequence %llu, signed by root key %s", out.c_str(),
               static_cast<unsigned long long>(s.Sequence), strongsign::KeyIdText(s.RootKeyId).c_str()));
    for (const keystatement::TSigningKey& k : s.Keys)
        Out("  signing key " + KeyIdTextOf(k.Key) + (k.LastDay ? " until " + keystatement::DayText(k.LastDay) : ""));
    for (const strongsign::TKeyId& id : s.Revoked) Out("  revoked key " + strongsign::KeyIdText(id));
    // The last day itself still counts, so --not-after with today's date gives no warning.
    if (lastDay && lastDay < TodayUTC())
        Err("distpack: warning: --not-after " + a.NotAfter + " has passed: the keys it lists sign nothing valid");
    return kExitOk;
}

int KeysShow(const TKeysShow& a) {
    const std::string file = ExistingFile(a.File);
    const TStatement s = ReadStatementOf(file);
    TReport report(a.Json);
    report["statement"] = JsonText(file);
    report["sequence"] = s.Sequence;
    report["root-key-id"] = strongsign::KeyIdText(s.RootKeyId);
    // With --json these plain lines would mix with the document, so there the values go into the
    // report alone.
    if (!a.Json) {
        Out(Format("Statement of signing keys %s", file.c_str()));
        Out(Format("Sequence: %llu", static_cast<unsigned long long>(s.Sequence)));
        Out("Signed by root key: " + strongsign::KeyIdText(s.RootKeyId));
    }
    const uint32_t today = TodayUTC();
    for (const keystatement::TSigningKey& k : s.Keys) {
        // A key is valid through its last day: with last day 100 it is valid on day 100 and
        // expired on 101. A last day of 0 does not expire.
        const bool expired = k.LastDay && today > k.LastDay;
        nlohmann::json e = {{"key-id", KeyIdTextOf(k.Key)}, {"state", expired ? "expired" : "valid"}};
        if (k.LastDay) e["last-day"] = keystatement::DayText(k.LastDay);
        report.Add("keys", e,
                   "Signing key " + KeyIdTextOf(k.Key) +
                       (k.LastDay ? (expired ? ", expired after " : ", valid until ") + keystatement::DayText(k.LastDay)
                                  : std::string(", valid")));
    }
    for (const strongsign::TKeyId& id : s.Revoked)
        report.Add("revoked", {{"key-id", strongsign::KeyIdText(id)}}, "Revoked key " + strongsign::KeyIdText(id));
    report.List("keys");
    report.List("revoked");
    // Only a failed root signature changes the exit code; expired keys are listed as such, and an
    // unchecked signature still ends with 0.
    int exit = kExitOk;
    if (a.Loader.empty()) {
        report["verified"] = "not checked";
        report.Summary("Root signature: not checked (give --loader LOADER.EXE or ROOT.PUB)");
    } else {
        const std::string loader = ExistingFile(a.Loader);
        keystatement::TPublicKeyList roots;
        // A program without root keys cannot answer the question, so this is an error and not the
        // verdict "invalid".
        if (!ReadRootPublicKeys(loader, roots))
            throw Exception(Format("Resource \"%s\" not found in %s", kRootKeyResource, loader.c_str()));
        // Gives the root key that signed the statement, or null when none of them did.
        const strongsign::TPublicKey* by = keystatement::VerifyStatement(s, roots);
        report["verified"] = by ? "valid" : "invalid";
        if (by) {
            report.Summary("Root signature: valid, root key " + KeyIdTextOf(*by) + " of " + loader);
        } else {
            // Names the root keys that were tried, to be compared with the root key ID the
            // statement carries.
            std::string ids;
            for (const auto& k : roots) ids += (ids.empty() ? "" : ", ") + KeyIdTextOf(k);
            report.Summary("Root signature: invalid: not signed by a root key of " + loader + " (" + ids + ")");
            exit = kExitInvalid;
        }
    }
    return report.Finish(exit);
}

// The parser writes to the options after this function has returned. That works because app and o
// are references: the verb's run function shares ownership of the struct, and the command line
// keeps that function.
void AddKeys(TCommandLine& line) {
    {
        // The block lets the second verb use the names app and o again.
        auto [app, o] = line.Verb<TKeysIssue>(
            "keys issue",
            "keys issue --root ROOT.KEY --add ED25519.PUB... [--revoke KEYID...] [--not-after YYYY-MM-DD] "
            "[--sequence N] --out FILE [--passphrase-file FILE | --passphrase-env NAME]",
            R"(Writes FILE, a statement of signing keys signed by the root key: the keys a loader
with root keys accepts side files from, the revoked key IDs and a sequence number
(by default one more than the FILE it replaces; an installation refuses a lower one).)",
            KeysIssue);
        app.add_option("--root", o.RootKey, "the root private key that signs the statement")
            ->type_name("ROOT.KEY")
            ->required();
        app.add_option("--add", o.Add, "signing keys the statement lists")->type_name("ED25519.PUB");
        app.add_option("--revoke", o.Revoke, "key IDs the statement revokes")->type_name("KEYID");
        // The day and the sequence number are taken as text; KeysIssue parses them and raises
        // EUsage with its own message.
        app.add_option("--not-after", o.NotAfter, "the last day (UTC) of every key added")->type_name("YYYY-MM-DD");
        app.add_option("--sequence", o.Sequence, "the sequence number")->type_name("N");
        app.add_option("--out", o.Out, "the statement written (signing-keys.statement)")->type_name("FILE")->required();
        PassphraseOptions(app, o.Passphrase, "open ROOT.KEY");
    }
    auto [app, o] =
        line.Verb<TKeysShow>("keys show", "keys show FILE [--loader LOADER.EXE | --loader ROOT.PUB] [--json]",
                             R"(Prints a statement of signing keys and, with --loader, whether one of the root
keys of LOADER.EXE (or ROOT.PUB) signed it (exit code 0 valid or not checked, 1 not).)",
                             KeysShow);
    app.add_option("FILE", o.File, "the statement")->required();
    app.add_option("--loader", o.Loader, "the loader program (or root.pub) to verify with")->type_name("EXE");
    JsonFlag(app, o.Json);
}

}  // namespace distpack
