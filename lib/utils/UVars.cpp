/*
 * Expands "${...}" references with values read through ReadIniVar, and writes a value back through
 * the first reference of a text. Both directions cut the name out with FirstVarName, which asserts
 * a closing brace.
 */
#include "UVars.h"

#include "UIniFile.h"
#include "UStrUtils.h"
#include "USysCore.h"

namespace {
const char kUnit[] = "UVars.cpp";

// The reference between the first "${" and the first "}" after it.
std::string FirstVarName(const std::string& text, size_t start) {
    size_t close = text.find('}', start + 2);
    ORVEL_ASSERT(close != std::string::npos, kUnit, __LINE__);
    // In "a${x}b" start is 1 and close is 4, so one character from 3 is taken: "x".
    return text.substr(start + 2, close - start - 2);
}
}  // namespace

bool HasVars(const std::string& text) { return text.find("${") != std::string::npos; }

std::string SubstIniVars(const std::string& text, const std::string& basePath) {
    std::string result = text;
    // Every pass removes the variable it found, and values bring no variables in.
    for (size_t p; (p = result.find("${")) != std::string::npos;) {
        const std::string name = FirstVarName(result, p);
        std::string value;
        ReadIniVar(name, basePath, value);
        // A value naming its own variable would keep this loop running forever.
        if (HasVars(value))
            throw Exception(Format("SubstIniVars: \"%s\" - ini value cannot include vars", value.c_str()));
        result = ReplaceAllNoCase(result, "${" + name + "}", value);
    }
    return result;
}

void SetIniVar(const std::string& text, const std::string& value, const std::string& basePath) {
    size_t p = text.find("${");
    if (p == std::string::npos) return;
    WriteIniVar(FirstVarName(text, p), value, basePath);
}
