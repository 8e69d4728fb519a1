/*
 * Checks a multipart upload to a run folder and stores its files. plan checks the content type and
 * the folder_ target's run folder name, parses the body into parts and keeps each part that has
 * both a file name and a content type as a FileUpload. Anything not allowed refuses the whole
 * request through UploadRefused with an HTTP status. write then stores those uploads in the given
 * run folder: it checks every name for a refused link before the first write, and syncs the folder
 * once at the end. Both print trace lines of what they find.
 */
#include "server/FileDataDecoder.h"
#include "platform/http/Request.h"

#include "platform/files/FileWriter.h"
#include "platform/log/Say.h"
#include "platform/paths/FileNames.h"

#include <QUrl>
#include <unordered_set>

namespace vv {

namespace {

// For example "a" gives Optional("a") and no value gives nil, in the form of the printed trace
// lines.
std::string optionalText(const std::optional<std::string> &value) {
    return value ? "Optional(\"" + printable(*value) + "\")" : std::string("nil");
}

// Empty pieces are dropped: "a;;b;" gives "a" and "b", and an empty text gives no pieces. The
// pieces point into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Prints the reason, then throws, so every caller's later lines run only when nothing was refused.
[[noreturn]] void refuse(int status, const std::string &reason) {
    say("Oops: " + printable(reason));
    throw UploadRefused(status, reason);
}

} // namespace

// Only a piece starting exactly with "filename=" counts, so "filename*=" is skipped. The value is
// taken after the last '=', then quotes are stripped from both ends: filename="a=b.txt" gives
// b.txt.
std::optional<std::string> extractFilename(const std::vector<std::string> &pieces) {
    for (const std::string &piece : pieces) {
        if (piece.rfind("filename=", 0) != 0)
            continue;
        const auto parts = split(piece, '=');
        if (parts.empty())
            return std::nullopt;
        std::string_view name = parts.back();
        while (!name.empty() && (name.front() == '"' || name.front() == '\''))
            name.remove_prefix(1);
        while (!name.empty() && (name.back() == '"' || name.back() == '\''))
            name.remove_suffix(1);
        return std::string(name);
    }
    return std::nullopt;
}

std::optional<std::string> partFilename(const MultipartPart &part) {
    const std::optional<std::string> disposition = part.header("Content-Disposition");
    if (!disposition)
        return std::nullopt;
    std::vector<std::string> pieces;
    // Pieces are trimmed first, so " filename=x" after a ';' still starts with "filename=".
    for (std::string_view piece : split(*disposition, ';'))
        pieces.emplace_back(http::trim(piece));
    return extractFilename(pieces);
}

bool isUploadFileName(std::string_view name) {
    // A control character in a name would reach the tree, printed lines and the script's listing
    // of the folder as a line break or a terminal command.
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    // "run.sh" is refused by name so an upload cannot replace the script; an empty or
    // multi-segment name is left to names::isSingleFileName.
    return name != "run.sh" &&
           names::isSingleFileName(QString::fromUtf8(name.data(), qsizetype(name.size())));
}

std::optional<std::string> runFolderName(std::string_view target) {
    // The query and fragment go first: "/run/My%20Run/?x=1" leaves segment "My%20Run", decoded to
    // "My Run", which must then pass names::isRunName. "/run/a/b" gives none.
    target = target.substr(0, target.find_first_of("?#"));
    constexpr std::string_view prefix = "/run/";
    if (target.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    std::string_view segment = target.substr(prefix.size());
    if (!segment.empty() && segment.back() == '/')
        segment.remove_suffix(1);
    if (segment.find('/') != std::string_view::npos)
        return std::nullopt;
    std::string decoded;
    if (!http::percentDecode(segment, decoded) ||
        !names::isRunName(QString::fromLatin1(decoded.data(), qsizetype(decoded.size()))))
        return std::nullopt;
    return decoded;
}

// Only the first parameter is looked at: "multipart/form-data; boundary=x" passes, while
// "multipart/form-data; charset=utf-8; boundary=x" does not. The type needs to be two tokens
// around a slash, not multipart in particular.
bool hasBoundaryParameter(std::string_view contentType) {
    const auto pieces = split(contentType, ';');
    if (pieces.size() < 2)
        return false;
    const std::string_view type = http::trim(pieces[0]);
    const size_t slash = type.find('/');
    if (slash == std::string_view::npos || !http::isToken(type.substr(0, slash)) ||
        !http::isToken(type.substr(slash + 1)))
        return false;
    const std::string_view parameter = http::trim(pieces[1]);
    const size_t eq = parameter.find('=');
    if (eq == std::string_view::npos)
        return false;
    return http::equalsIgnoringCase(http::trim(parameter.substr(0, eq)), "boundary");
}

UploadPlan FileDataDecoder::plan(const std::optional<std::string_view> &body,
                                 const std::optional<std::string> &contentType,
                                 size_t maxParts) const {
    say("FileDataDecoder");
    say(optionalText(contentType));
    if (!body || !contentType || !hasBoundaryParameter(*contentType)) {
        say("Oops");
        throw UploadRefused(400, !body          ? "the request has no body"
                                 : !contentType ? "the request has no content type"
                                                : "the content type names no boundary first");
    }
    UploadPlan plan;
    const std::optional<std::string> folderName = runFolderName(folder_);
    if (!folderName)
        refuse(400, "the run folder name of " + folder_ + " is not allowed");
    plan.folderName = *folderName;

    say("parse");
    std::vector<MultipartPart> parts;
    try {
        // The boundary parsed with is boundary_, not taken from contentType here. Too many parts
        // gives 413 and any other parse error gives 500.
        parts = parseMultipart(*body, boundary_, maxParts);
    } catch (const MultipartTooManyParts &e) {
        refuse(413, std::string("the upload carries ") + e.what());
    } catch (const MultipartError &e) {
        refuse(500, std::string("malformed multipart body: ") + e.what());
    }
    for (const MultipartPart &part : parts) {
        say(optionalText(partFilename(part)));
        say(optionalText(part.header("Content-Type")));
    }
    say("# of parts: " + std::to_string(parts.size()));
    // Counts every part, including those skipped below for lacking a file name or a content type.
    plan.partCount = parts.size();

    for (const MultipartPart &part : parts) {
        const std::optional<std::string> filename = partFilename(part);
        const std::optional<std::string> type = part.header("Content-Type");
        // Parts without a file name or content type, such as plain form fields, are ignored rather
        // than refused.
        if (!filename || !type)
            continue;
        // One bad name refuses the whole upload, so none of its files is planned.
        if (!isUploadFileName(*filename))
            refuse(400, "the file name \"" + *filename + "\" is not allowed");
        const std::optional<std::string> disposition = part.header("Content-Disposition");
        // The disposition is present here because partFilename found a file name in it; a missing
        // name parameter becomes "unknown".
        std::string name = headerParameter(*disposition, "name").value_or("unknown");
        plan.files.push_back(FileUpload{FileDataRef{*filename, *type, std::move(name)}, part.body});
    }
    return plan;
}

StoredUploads FileDataDecoder::write(const files::Folder &runFolder,
                                     const std::vector<FileUpload> &files) {
    StoredUploads stored;
    std::vector<const FileUpload *> writable;
    std::vector<bool> newOnDisk;
    for (const FileUpload &file : files) {
        // plan() refuses these; never write one whatever the caller passes.
        if (!isUploadFileName(file.ref.filename))
            continue;
        const QString name = QString::fromStdString(file.ref.filename);
        // Checked for every file before the first is written, so a refused upload stores nothing.
        const files::Folder::Entry entry = runFolder.entry(name);
        // Links are checked only when the folder refuses them, and one refused link stops the
        // upload before anything is written.
        if (runFolder.links() == files::Links::refuse && entry == files::Folder::Entry::link) {
            say(printable(files::refusedLinkError(runFolder.pathOf(name))));
            stored.complete = false;
            return stored;
        }
        writable.push_back(&file);
        // Whether the name was absent is recorded before any write, since the writes below would
        // change the answer.
        newOnDisk.push_back(entry == files::Folder::Entry::none);
    }
    files::WriteOptions options;
    options.mode = 0644;
    options.syncFolder = false; // once, after the last file
    std::unordered_set<std::string_view> names;
    for (size_t i = 0; i < writable.size(); ++i) {
        const FileUpload *file = writable[i];
        const QString name = QString::fromStdString(file->ref.filename);
        say("Optional(" + QUrl::fromLocalFile(runFolder.pathOf(name)).toString(QUrl::FullyEncoded) +
            ")");
        QString error;
        if (files::writeFile(runFolder, name,
                             QByteArrayView(file->body.data(), qsizetype(file->body.size())),
                             &error, options) == files::WriteOutcome::failed) {
            say("write body failed");
            say(printable(error));
            stored.complete = false;
            // The first failed write stops the loop; files written before it stay on disk and stay
            // listed in `stored`.
            break;
        }
        stored.files.push_back(*file);
        // The second of two parts of one name finds the first on disk.
        stored.newOnDisk.push_back(newOnDisk[i] && names.insert(file->ref.filename).second);
    }
    // Nothing written means nothing to sync.
    if (stored.files.empty())
        return stored;
    // A nonzero sync code marks the stored files as not confirmed, but they stay listed and in
    // place.
    if (const int code = runFolder.sync()) {
        stored.notConfirmed = true;
        say(QString::fromLatin1(files::notConfirmedText) + QStringLiteral(": ") +
            printable(files::errorText(code, runFolder.path())));
    }
    return stored;
}

} // namespace vv
