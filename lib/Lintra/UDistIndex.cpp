/*
 * Turns an index's bytes into a path-to-value map and back. Parsing is all or nothing: the first
 * line must equal the header, every later line goes through ParseLine, and one bad or repeated
 * line empties the map. Formatting writes the entries in the map's key order, so equal maps give
 * equal bytes.
 */
#include "UDistIndex.h"

namespace {

// Where char is signed, bytes from 0x80 up are negative and fail the first test too, which leaves
// printable ASCII.
bool IsPathChar(char c) { return c > ' ' && c != 0x7F; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

// "<path> <size> <digest>": one blank between the fields, nothing else.
bool ParseLine(const std::string& line, std::string& path, std::string& value) {
    const size_t a = line.find(' ');
    if (a == std::string::npos || a == 0) return false;
    const size_t b = line.find(' ', a + 1);
    if (b == std::string::npos || b == a + 1 || b + 1 >= line.size()) return false;
    for (size_t i = 0; i < a; ++i)
        if (!IsPathChar(line[i])) return false;
    // Checked before the digits are looked at; 19 nines still fit an unsigned 64-bit number.
    if (b - a - 1 > 19) return false;  // a size beyond 64 bits
    for (size_t i = a + 1; i < b; ++i)
        if (!IsDigit(line[i])) return false;
    for (size_t i = b + 1; i < line.size(); ++i)
        if (!IsHex(line[i])) return false;
    path = line.substr(0, a);
    // Size and digest stay one string: "a/b 12 ff" has a = 3 and gives "12 ff".
    value = line.substr(a + 1);
    return true;
}

}  // namespace

bool ParseDistIndex(const std::string& bytes, TDistIndex& index) {
    index.clear();
    if (bytes.size() > kDistIndexLimit) return false;
    size_t start = 0;
    bool header = true;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        // The last line may lack its newline; an empty line between others is refused by
        // ParseLine.
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (header) {
            if (line != kDistIndexHeader) return false;
            header = false;
            continue;
        }
        std::string path, value;
        if (!ParseLine(line, path, value) || !index.emplace(path, value).second) {
            index.clear();
            return false;
        }
    }
    // Empty input never clears header and is refused, while a header alone is a valid index with
    // no entries.
    return !header;
}

std::string FormatDistIndex(const TDistIndex& index) {
    std::string out = std::string(kDistIndexHeader) + "\n";
    for (const auto& entry : index) out += entry.first + " " + entry.second + "\n";
    return out;
}
