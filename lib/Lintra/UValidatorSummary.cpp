#include "UValidatorSummary.h"

namespace {

bool Unfit(const std::string& field) { return field.find_first_of("\t\r\n") != std::string::npos; }

bool Complete(const std::string& path, const TWebValidators& v) {
    return !path.empty() && !v.Local.empty() && (!v.ETag.empty() || !v.LastModified.empty());
}

// An entry the summary's form holds as it is.
bool Writable(const std::string& path, const TWebValidators& v) {
    return Complete(path, v) && !Unfit(path) && !Unfit(v.ETag) && !Unfit(v.LastModified) && !Unfit(v.IndexEntry) &&
           !Unfit(v.Local);
}

}  // namespace

bool ParseValidatorsFile(const std::string& bytes, TWebValidators& v) {
    v = TWebValidators();
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(start, end - start);
        start = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "etag") v.ETag = value;
        if (key == "last-modified") v.LastModified = value;
        if (key == "local") v.Local = value;
        if (key == "index") v.IndexEntry = value;
    }
    return !v.Local.empty() && (!v.ETag.empty() || !v.LastModified.empty());
}

bool ParseValidatorSummary(const std::string& bytes, TValidatorSummary& summary) {
    summary.clear();
    TValidatorSummary read;
    size_t start = 0;
    bool header = false;
    while (start < bytes.size()) {
        const size_t end = bytes.find('\n', start);
        if (end == std::string::npos) return false;  // cut short
        const std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (!header) {
            if (line != kValidatorSummaryHeader) return false;
            header = true;
            continue;
        }
        std::string fields[5];
        size_t from = 0;
        for (int i = 0; i < 5; ++i) {
            const size_t tab = i < 4 ? line.find('\t', from) : line.size();
            if (tab == std::string::npos) return false;
            fields[i] = line.substr(from, tab - from);
            from = tab + 1;
        }
        TWebValidators v;
        v.ETag = fields[1];
        v.LastModified = fields[2];
        v.IndexEntry = fields[3];
        v.Local = fields[4];
        if (!Writable(fields[0], v) || !read.emplace(fields[0], v).second) return false;
    }
    if (!header) return false;
    summary = std::move(read);
    return true;
}

std::string FormatValidatorSummary(const TValidatorSummary& summary) {
    std::string text = std::string(kValidatorSummaryHeader) + "\n";
    for (const auto& entry : summary) {
        const TWebValidators& v = entry.second;
        if (!Writable(entry.first, v)) continue;
        text += entry.first + "\t" + v.ETag + "\t" + v.LastModified + "\t" + v.IndexEntry + "\t" + v.Local + "\n";
    }
    return text;
}
