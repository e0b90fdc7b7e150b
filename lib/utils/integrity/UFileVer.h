// Four-part version numbers: dotted text form and the FileVersion of a file's version
// resource (string table "041904E3").
#pragma once

#include <cstdint>
#include <string>

// Parts 1 to 4 in the order they are written (5.1.2.3 is 5, 1, 2, 3). Stored in files
// as four little-endian 32-bit integers.
struct TVersionParts {
    int32_t Part[4] = {0, 0, 0, 0};
    int32_t& operator[](int i) { return Part[i]; }
    int32_t operator[](int i) const { return Part[i]; }
    bool operator==(const TVersionParts& o) const {
        return Part[0] == o.Part[0] && Part[1] == o.Part[1] && Part[2] == o.Part[2] && Part[3] == o.Part[3];
    }
    bool operator!=(const TVersionParts& o) const { return !(*this == o); }
};
static_assert(sizeof(TVersionParts) == 16, "stored as 16 bytes");

// Set of part numbers 1 to 4 (bit n-1 for part n).
using TVersionPartSet = unsigned;
constexpr TVersionPartSet kAllVersionParts = 0xF;
constexpr TVersionPartSet VersionPart(int n) { return 1u << (n - 1); }

// One decimal part at *p; advances p past the digits consumed. Valid when a digit was
// consumed and the character where it stopped is not a digit.
[[nodiscard]] bool ParseVersionPart(const char*& p, int32_t& value);
// Four parts separated by any single non-digit character; anything after part 4 is
// ignored. Parts parsed before a failure stay stored.
// True when text is exactly four parts that ParseVersionPart accepts (decimal, leading
// zeros allowed) joined by "." and nothing else: the form a version must have before a
// path is built from it.
bool IsVersionText(const std::string& text);
bool StrToVersion(const char* text, TVersionParts& parts);
// The selected parts in signed decimal, joined by ".".
std::string VersionToStr(const TVersionParts& parts, TVersionPartSet selected = kAllVersionParts);

// FileVersion from table "041904E3" of the file's version resource, parsed; false (all
// parts zero) when anything is missing or unparsable. Never raises.
bool GetFileVersionParts(const std::string& fileName, TVersionParts& parts);
// VersionToStr of the parts, or "" when GetFileVersionParts fails.
std::string GetFileVersionStr(const std::string& fileName);

void UFileVer_Finalize();
