// The version text parser (StrToVersion) on any text, against the rule written the other
// way round: a part is its whole run of digits; without its leading zeros it has at most
// nine digits, or ten whose first nine, read as a number, plus the last are at most
// 214748364; parts 1 to 3 are each followed by one character that is not the end.
#include "FuzzCheck.h"
#include "UFileVer.h"

#include <cstring>
#include <string>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Parses the expected parts; returns how many parts were stored and whether all four
// were good.
bool Expected(const std::string& s, TVersionParts& parts, int& stored) {
    size_t i = 0;
    stored = 0;
    for (int k = 0; k < 4; ++k) {
        size_t b = i;
        while (i < s.size() && IsDigit(s[i])) ++i;
        std::string run = s.substr(b, i - b);
        if (run.empty()) return false;
        size_t nz = run.find_first_not_of('0');
        std::string sig = nz == std::string::npos ? std::string() : run.substr(nz);
        long long v = 0;
        if (sig.size() <= 9) {
            for (char c : sig) v = v * 10 + (c - '0');
        } else if (sig.size() == 10) {
            long long first9 = 0;
            for (size_t j = 0; j < 9; ++j) first9 = first9 * 10 + (sig[j] - '0');
            if (first9 + (sig[9] - '0') > 214748364) return false;
            v = first9 * 10 + (sig[9] - '0');
        } else {
            return false;
        }
        parts[k] = static_cast<int32_t>(v);
        stored = k + 1;
        if (k < 3) {
            if (i >= s.size()) return false;
            ++i;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));  // what a zero-terminated text holds
    TVersionParts got, want;
    int stored = 0;
    const bool ok = StrToVersion(text.c_str(), got);
    const bool wantOk = Expected(text, want, stored);
    FUZZ_CHECK(ok == wantOk);
    for (int k = 0; k < stored; ++k) FUZZ_CHECK(got[k] == want[k]);
    if (ok) {
        TVersionParts again;
        FUZZ_CHECK(StrToVersion(VersionToStr(got).c_str(), again));
        FUZZ_CHECK(again == got);
    }
    return 0;
}
