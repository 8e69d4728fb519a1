#pragma once
// A folder held open by its descriptor, for saves that name their files relative to it.
//
// Files a request from the network asks for (uploads, the run folder made for one) are written
// through a Folder that refuses links: nothing beneath the folder it starts from is reached
// through a symbolic link, neither a folder on the way nor the file at the end. A project that
// someone else made can carry a link (run/scan/context.json -> ~/.bashrc); through such a Folder
// an upload cannot become a write anywhere else. The folder it starts from is opened as named:
// links in the project folder's own path are the user's choice. A Folder that follows links
// resolves names as plain paths do (what the user asks for from the window).
//
// Paths beneath the folder are resolved with openat2 (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS)
// where the kernel offers it, else one name at a time with O_NOFOLLOW, which refuses the same.
// A refused link fails with the error "Symbolic link refused: <path of the link>".
//
// Threads: any; one Folder is used by one thread at a time.

#include "platform/files/FileSystem.h"

#include <QString>
#include <optional>
#include <sys/types.h>

namespace vv::files {

enum class Links { follow, refuse };

class Folder {
public:
    // Opens the folder at `path` (links in `path` itself are followed). None, with `error` set,
    // when it cannot be opened. Its lookups, syncs and the saves into it (and into the folders
    // beneath it) go through `fs`.
    static std::optional<Folder> open(const QString &path, Links links, QString *error = nullptr,
                                      FileSystem &fs = systemFileSystem());

    Folder(Folder &&other) noexcept;
    Folder &operator=(Folder &&other) noexcept;
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    ~Folder();

    // The folder at `relative` beneath this one ("run/scan": names joined by "/", none of them
    // "." or ".."), with this one's way with links. With `makeMode`, each missing level is made
    // and given exactly that mode, whatever the umask (a level that exists keeps its own).
    std::optional<Folder> folder(const QString &relative, std::optional<mode_t> makeMode = {},
                                 QString *error = nullptr) const;

    // What is at `name` in this folder; a link is reported, never followed.
    enum class Entry { none, file, folder, link, other };
    Entry entry(const QString &name) const;

    // Syncs the folder itself, so that the renames made in it survive a crash: 0 or the errno.
    // A file system that cannot sync a folder has nothing more to give and answers 0.
    int sync() const;

    int fd() const { return fd_; }
    Links links() const { return links_; }
    FileSystem &fileSystem() const { return *fs_; }
    // The folder's path, for messages.
    const QString &path() const { return path_; }
    QString pathOf(const QString &name) const;

private:
    Folder(FileSystem &fs, int fd, QString path, Links links, bool readable);

    FileSystem *fs_;
    int fd_ = -1;
    QString path_;
    Links links_ = Links::follow;
    bool readable_ = true; // false: opened for lookups only, so it cannot be synced
};

// "Symbolic link refused: <path>": the error of a write or an open that met a link where a
// Folder refuses them.
QString refusedLinkError(const QString &path);
bool isRefusedLink(const QString &error);

// The errno text of a failed step and the path it concerns ("No space left on device: <path>").
QString errorText(int code, const QString &path);

} // namespace vv::files
