// Where the shared distributives come from: a folder (a file share) or a web server. A
// source only hands over bytes; what it hands over is verified by its caller before it
// replaces anything local, so a source needs no trust.
#pragma once

#include "UFileUtils.h"
#include "UFolderListing.h"

#include <cstdint>
#include <memory>
#include <string>

// The answer of a source for one file.
struct TSourceFetch {
    TCopyOutcome Outcome = TCopyOutcome::Failed;
    std::string ErrorText;                // Failed: the line to log
    std::unique_ptr<TFileReplacer> Temp;  // Copied: the bytes, beside the local file, at their start
    std::string Stamp;                    // Copied: what the source said of them (kept by Kept)
};

class TDistSource {
public:
    virtual ~TDistSource() = default;
    // The source's name for relPath ("lib\x.dll.1.0.0.0.dist", the path below ".dist\"), as
    // the log lines show it.
    virtual std::string Locate(const std::string& relPath) const = 0;
    // The source's relPath into a temporary beside local, within limit (a fraction of a
    // day). conditional: a local copy that the source says is current is not fetched
    // (Current). sizeLimit >= 0: a larger file is TooLarge, refused before its body.
    virtual TSourceFetch Fetch(const std::string& relPath, const std::string& local, bool conditional,
                               int64_t sizeLimit, double limit) = 0;
    // The fetched copy of relPath now stands at local (or, Stamp empty, local is gone).
    virtual void Kept(const std::string& relPath, const std::string& local, const std::string& stamp) {
        (void)relPath, (void)local, (void)stamp;
    }
    // Whether the source may hold an index of its files (UDistIndex.h) worth fetching
    // before the first file.
    virtual bool HasIndex() const { return false; }
    // The index fetched (or kept from before, when current); null: the source has none.
    virtual void UseIndex(const std::string* bytes) { (void)bytes; }
    // After the files of a start-up: what the source keeps of them is written.
    virtual void Finish() {}
    // The looks at the local copies (one listing of each local folder); whoever changes a
    // local copy says so through Refresh.
    TFolderLooks& LocalLooks() { return FLocal; }

protected:
    TFolderLooks FLocal;
};

// True for a source written as an http:// or https:// address.
bool IsWebSource(const std::string& source);

// The folder source: sizes and last-write times decide what is current (a copy takes the
// source's last-write time), so a current copy costs no byte of content. Each source
// folder is listed once per start-up, inside the time limit; the files of a folder that
// answered are then decided from that listing, and only a copy looks at its file again.
class TFolderSource : public TDistSource {
public:
    explicit TFolderSource(std::string folder) : FFolder(std::move(folder)) { FWorker.Start(); }
    std::string Locate(const std::string& relPath) const override;
    TSourceFetch Fetch(const std::string& relPath, const std::string& local, bool conditional, int64_t sizeLimit,
                       double limit) override;

private:
    struct TListed {
        bool Listed = false;  // false: the folder could not be listed; its files are asked one by one
        TFolderListing Entries;
    };
    std::string FFolder;
    TCopyWorker FWorker;                       // one thread for all the looks and copies of a start-up
    std::map<std::string, TListed> FListings;  // by folder below ".dist\", with its "\"
    const TListed* FLastListed = nullptr;      // the last one asked for (files come folder by folder)
    std::string FLastFolder;
    // The listing of the source's relFolder, made the first time (and the local folder of
    // local with it); null at the time limit.
    const TListed* ListingOf(const std::string& relFolder, const std::string& local, bool conditional, double limit);
};

// A folder or a web source for the registry's "shared-path" value.
std::unique_ptr<TDistSource> MakeDistSource(const std::string& source);
