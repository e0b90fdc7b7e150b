// Distributives from a web server over the platform's HTTP stack (WinHTTP), with the
// system's proxy settings: conditional requests against the validators the server gave
// for the local copy, the body into the same temporary as a folder copy, at most a few
// redirects and only to http(s), certificate errors refused.
#pragma once

#include "UDistIndex.h"
#include "UDistSource.h"
#include "UValidatorSummary.h"
#include "UHandle.h"

#include <windows.h>
#include <winhttp.h>

#include <map>
#include <string>

using TInternetHandle = THandleOwner<THandleTraits<HINTERNET, &WinHttpCloseHandle>>;

// relPath ("lib\Отчёт.dll.1.0.0.0.dist", ANSI) as a URL path: "/" between its parts, every
// byte of its UTF-8 form but the unreserved ones percent-encoded.
std::string EncodeUrlPath(const std::string& relPath);

class TWebSource : public TDistSource {
public:
    // url: the source's address ("http://host:port/path"), without the ".dist" folder.
    explicit TWebSource(const std::string& url);
    ~TWebSource() override;
    std::string Locate(const std::string& relPath) const override;
    TSourceFetch Fetch(const std::string& relPath, const std::string& local, bool conditional, int64_t sizeLimit,
                       double limit) override;
    void Kept(const std::string& relPath, const std::string& local, const std::string& stamp) override;
    bool HasIndex() const override { return true; }
    void UseIndex(const std::string* bytes) override;
    void Finish() override;

    // Redirects followed for one file at most.
    static constexpr int kMaxRedirects = 3;
    // The file beside a local copy that keeps the server's validators for it (and the
    // local copy's size and last-write time, so a local copy changed since is fetched
    // whole): local + this.
    static constexpr char kValidatorsSuffix[] = ".origin";
    // What those files hold, for every local copy, in one file under the local ".dist\"
    // folder, written once after a start-up that changed any: a steady start-up reads it
    // instead of one file per copy. Only a hint: an entry counts for a local copy of the
    // size and time it names, and without a whole summary each copy's own file is read.
    static constexpr char kValidatorsSummary[] = "origins.txt";

private:
    std::string FUrl;  // without a trailing "/"
    TInternetHandle FSession;
    // The source's index, when it has one: what is not in it is not asked for, and a file
    // whose entry is the one its local copy was fetched under is current without a request.
    bool FIndexed = false;
    TDistIndex FIndex;
    // The validators of local copies (by local path), from the summary and the copies' own files.
    bool FSummaryLoaded = false, FSummaryChanged = false;
    std::string FSummaryFile;
    TValidatorSummary FSummary;  // in order: the same summary is the same file

    // The address of a file of the source's ".dist" folder from its encoded path (the
    // index's key): Locate of the path.
    std::string UrlOf(const std::string& key) const { return FUrl + "/.dist/" + key; }
    // The validators of local, when local is still the copy they were given for.
    bool KnownValidators(const std::string& local, TWebValidators& v);
    void LoadSummary();
};
