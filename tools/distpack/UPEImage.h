// Whether the bytes of a program file hold a whole PE image: the headers, the section
// table and every section's data inside the file. distpack refuses to write a resource
// into anything else (the resource writer would "repair" a cut file into one that cannot
// start). Plain C++: it also runs in the native fuzzing build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// True for a whole image; otherwise false with the reason in words.
[[nodiscard]] bool CheckPEImage(const uint8_t* data, size_t size, std::string& reason);
