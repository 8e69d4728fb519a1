#pragma once
// Whole files mapped read-only, so that TLS encrypts a file's pages where they lie in the page
// cache instead of from a copy read into a buffer first. An event loop keeps the last few files
// it sent mapped (FileMaps): once touched, a mapping's pages stay mapped from body to body, so
// neither the copy nor a page fault is paid again. (A fresh mapping per body cost a page fault
// every few pages, more than the copy it saved.)
//
// Another program may shrink a file while it is being sent. A page past the new end then raises
// SIGBUS, which would end the whole process. Reads made while a MappedFile::Reading is alive on
// the reading thread are caught instead: the missing page reads as zeros, the reading's socket is
// shut down at once so that nothing made from those zeros can leave, and faulted() tells the
// reader to give up and spoil() the mapping, which no body reads again. A bus error anywhere else
// goes on to the handler that was there before (by default it ends the process).
//
// Threads: FileMaps, its mappings and their readings belong to one event loop's thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace vv::http {

class MappedFile {
public:
    // Maps the whole of the open file `fd` of `size` bytes (size > 0); null when the system
    // refuses (some network and user-space file systems cannot map files).
    static std::shared_ptr<MappedFile> map(int fd, size_t size);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    const char *data() const { return data_; }
    size_t size() const { return size_; }
    // A page of it was found gone and now reads as zeros.
    bool spoilt() const { return spoilt_; }
    void spoil() { spoilt_ = true; }

    class Reading {
    public:
        // `socket` is shut down (both ways) if a page of the file turns out to be gone.
        Reading(const MappedFile &file, int socket);
        ~Reading();
        Reading(const Reading &) = delete;
        Reading &operator=(const Reading &) = delete;
        // A page was past the end of the file and read as zeros.
        bool faulted() const;
    };

private:
    MappedFile(const char *data, size_t size) : data_(data), size_(size) {}
    const char *data_;
    size_t size_;
    bool spoilt_ = false;
};

// The mappings of the files an event loop sent last, by file identity: a file that changed
// (size, modification or status change time) or was replaced is mapped afresh.
class FileMaps {
public:
    // The mapping of the open file `fd` as it is now; null when it cannot be mapped.
    std::shared_ptr<MappedFile> find(int fd);

private:
    struct Entry {
        dev_t device;
        ino_t inode;
        off_t size;
        timespec modified;
        timespec changed;
        std::shared_ptr<MappedFile> file;
    };
    // A mapping holds its file even after it was deleted, so only a few are kept.
    static constexpr size_t kKept = 8;
    std::vector<Entry> entries_; // the one used last at the back
};

} // namespace vv::http
