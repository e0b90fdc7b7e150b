// The index of a source of distributives: what "distpack publish" writes last into the
// source's ".dist" folder, one line per file it published with its size and digest. A
// web client fetches it conditionally at start-up: when it has not changed, no file needs
// a request of its own. It is only a hint of what changed: every distributive is still
// verified before it is used, so a wrong index costs a stale or a refused copy, never a
// trusted bad one. Portable: no platform calls.
#pragma once

#include <cstddef>
#include <map>
#include <string>

// The index's name in the source's ".dist" folder (and in the local one).
constexpr char kDistIndexName[] = "index.txt";
// An index larger than this is no index.
constexpr size_t kDistIndexLimit = 16u << 20;
// The first line of an index.
constexpr char kDistIndexHeader[] = "orvel-dist-index 1";

// File path (as in the address: "/" between its parts, percent-encoded; below ".dist") ->
// "<size> <digest>" (decimal size, lower-case hex digest).
using TDistIndex = std::map<std::string, std::string>;

// The index in bytes; false (index left empty) when they are not one: another first line,
// a line that is not "<path> <size> <digest>", a path given twice.
bool ParseDistIndex(const std::string& bytes, TDistIndex& index);
// The bytes of index, in the form ParseDistIndex reads.
std::string FormatDistIndex(const TDistIndex& index);
