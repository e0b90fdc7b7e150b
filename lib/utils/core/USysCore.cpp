#include "USysCore.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

std::string Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The measuring call uses up ap, so the writing call needs its own copy of the arguments.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        // Leaves room for the terminator that vsnprintf writes; the second resize cuts it off
        // again.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&out[0], out.size(), fmt, ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

void AssertionFailed(const char* message, const char* unitFile, int line) {
    throw EAssertionFailed(Format("%s (%s, line %d)", message, unitFile, line));
}

int StrToInt(const std::string& text) {
    auto invalid = [&text]() { return EConvertError(Format("'%s' is not a valid integer value", text.c_str())); };
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
    size_t i = b;
    bool neg = false;
    if (i < e && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    bool hex = false;
    if (i < e && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < e && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= e || (hex && e - i > 8)) throw invalid();
    // Unsigned arithmetic throughout: no intermediate value can overflow.
    uint64_t v = 0;
    for (; i < e; ++i) {
        const char c = text[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            throw invalid();
        v = v * (hex ? 16u : 10u) + d;
        if (!hex && v > 0x80000000ull) throw invalid();
    }
    if (!hex && !neg && v > 0x7FFFFFFFull) throw invalid();
    uint32_t u = static_cast<uint32_t>(v);
    if (neg) u = 0u - u;
    // Two's-complement reading of the 32 bits, written without a signed overflow.
    return u <= 0x7FFFFFFFu ? static_cast<int>(u) : -static_cast<int>(~u) - 1;
}
