// Helpers of the tests of the strong signature's stored forms (key files, side files, the
// statement of signing keys).
#pragma once

#include "UStrongSign.h"

#include <cstdint>
#include <string>

namespace strongtests {

inline const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The reason a stored form is refused for ("" when it is read).
template <typename F>
std::string Refusal(F read) {
    try {
        read();
        return "";
    } catch (const strongsign::EStrongFormatError& e) {
        return e.what();
    }
}

}  // namespace strongtests
