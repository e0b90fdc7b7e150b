// Distributives from a web server over the platform's HTTP stack (WinHTTP), with the
// system's proxy settings: conditional requests against the validators the server gave
// for the local copy, the body into the same temporary as a folder copy, at most a few
// redirects and only to http(s), certificate errors refused.
#pragma once

#include "UDistIndex.h"
#include "UDistSource.h"
#include "UHandle.h"

#include <windows.h>
#include <winhttp.h>

#include <string>

using TInternetHandle = THandleOwner<THandleTraits<HINTERNET, &WinHttpCloseHandle>>;

// relPath ("lib\Отчёт.dll.1.0.0.0.dist", ANSI) as a URL path: "/" between its parts, every
// byte of its UTF-8 form but the unreserved ones percent-encoded.
std::string EncodeUrlPath(const std::string& relPath);

class TWebSource : public TDistSource {
public:
    // url: the source's address ("http://host:port/path"), without the ".dist" folder.
    explicit TWebSource(const std::string& url);
    std::string Locate(const std::string& relPath) const override;
    TSourceFetch Fetch(const std::string& relPath, const std::string& local, bool conditional, int64_t sizeLimit,
                       double limit) override;
    void Kept(const std::string& relPath, const std::string& local, const std::string& stamp) override;
    bool HasIndex() const override { return true; }
    void UseIndex(const std::string* bytes) override;

    // Redirects followed for one file at most.
    static constexpr int kMaxRedirects = 3;
    // The file beside a local copy that keeps the server's validators for it (and the
    // local copy's size and last-write time, so a local copy changed since is fetched
    // whole): local + this.
    static constexpr char kValidatorsSuffix[] = ".origin";

private:
    std::string FUrl;  // without a trailing "/"
    TInternetHandle FSession;
    // The source's index, when it has one: what is not in it is not asked for, and a file
    // whose entry is the one its local copy was fetched under is current without a request.
    bool FIndexed = false;
    TDistIndex FIndex;
};
