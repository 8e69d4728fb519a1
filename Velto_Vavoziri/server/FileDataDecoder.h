#pragma once
// The request decoder of the run-process route: checks an upload request, splits its
// multipart body and picks the parts to store, then (a separate step) writes them into the run
// folder. The project's own work between the two steps (creating the run folder, adding nodes)
// belongs to the caller, on the main thread.
//
// The body is always split with the fixed boundary kBoundary, whatever boundary the request's
// content type names: the device relies on that.
//
// Threads: any (plan is pure apart from printed lines; write touches only files).

#include "platform/files/Folder.h"
#include "server/FileDataRef.h"
#include "server/MultipartParser.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

// An upload request refused before anything was stored, with the HTTP status to answer: 400 for
// the request itself or a refused folder or file name, 413 for more parts than allowed, 500 for a
// malformed multipart body.
class UploadRefused : public std::runtime_error {
public:
    UploadRefused(int status, const std::string &reason)
        : std::runtime_error(reason), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

// One part to store: its record and its bytes (a view into the request body).
struct FileUpload {
    FileDataRef ref;
    std::string_view body;
};

// What write() stored, in order; `complete` is false when a file could not be stored.
struct StoredUploads {
    std::vector<FileUpload> files;
    // For each stored file: nothing was at its name before (a file new to the folder).
    std::vector<bool> newOnDisk;
    bool complete = true;
    // The files are in place, but the folder did not sync (printed).
    bool notConfirmed = false;
};

struct UploadPlan {
    std::string folderName; // the run folder's name, checked
    size_t partCount = 0;   // all parts; the run folder is made when there is at least one
    std::vector<FileUpload> files;
};

class FileDataDecoder {
public:
    static constexpr std::string_view kBoundary = "zvriascr-utk-vvxzyaz-woczz";

    // `folder` is the request target as received, such as /run/scan.
    explicit FileDataDecoder(std::string folder, std::string boundary = std::string(kBoundary))
        : folder_(std::move(folder)), boundary_(std::move(boundary)) {}

    const std::string &folder() const { return folder_; }
    const std::string &boundary() const { return boundary_; }

    // Checks the request (a collected body, a content type whose first parameter is boundary, a
    // run folder name, at most `maxParts` parts, and file names that are allowed), splits the
    // body and picks the parts that carry both a file name and a content type. Throws
    // UploadRefused; prints its lines.
    UploadPlan plan(const std::optional<std::string_view> &body,
                    const std::optional<std::string> &contentType,
                    size_t maxParts = SIZE_MAX) const;

    // Writes each file into `runFolder` atomically and durably (new files get mode 0644; a file
    // of the same name is replaced; the folder is synced once, after the last) and returns the
    // stored files in order. Where `runFolder` refuses links, a link at any of the names stores
    // nothing: one printed line names it, and the request fails. A failed write prints "write
    // body failed" and the reason and ends the writing, incomplete: the request then fails as a
    // whole, the files before it stay as stored.
    static StoredUploads write(const files::Folder &runFolder,
                               const std::vector<FileUpload> &files);

private:
    std::string folder_;
    std::string boundary_;
};

// The file name of a part's Content-Disposition header: the last "="-piece of its first
// "filename=" parameter with quotes removed. Nothing without one.
std::optional<std::string> partFilename(const MultipartPart &part);
std::optional<std::string> extractFilename(const std::vector<std::string> &pieces);

// A file name an upload may store: a single file name (names::isSingleFileName) without control
// characters (C0 and DEL), never "run.sh", the script the upload then runs.
bool isUploadFileName(std::string_view name);

// The run folder name of a request target such as /run/scan?x=1: the single path segment after
// "/run/", without the query, percent-decoded; nothing unless it is a run name
// (names::isRunName).
std::optional<std::string> runFolderName(std::string_view target);

// Whether a content-type value parses as a media type whose first parameter is "boundary".
bool hasBoundaryParameter(std::string_view contentType);

} // namespace vv
