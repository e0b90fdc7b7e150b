// What a verb finds, told as text lines or, with --json, as one JSON document on
// standard output. Each entry carries its text line too, so the two forms never say
// different things. JSON text is UTF-8; the text form is in the console's code page.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace distpack {

// A line on standard output or standard error, in the console's code page.
void Out(const std::string& line);
void Err(const std::string& line);

class TReport {
public:
    explicit TReport(bool json) : FJson(json) {}

    // One entry of the list "key" (e.g. "files"): its fields and its line of the text
    // form, printed at once without --json.
    void Add(const char* key, nlohmann::json entry, const std::string& line);
    // The list "key" present also when nothing was added to it.
    void List(const char* key);
    // A summary field, and the summary line of the text form.
    nlohmann::json& operator[](const char* key) { return FDoc[key]; }
    void Summary(const std::string& line);
    // The JSON document, when asked for, with the exit code the verb gives.
    int Finish(int exitCode);

    bool Json() const { return FJson; }

private:
    bool FJson;
    nlohmann::json FDoc = nlohmann::json::object();
};

// ANSI text of the system as UTF-8, for JSON.
std::string JsonText(const std::string& ansi);

}  // namespace distpack
