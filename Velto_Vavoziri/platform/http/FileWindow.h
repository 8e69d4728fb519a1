#pragma once
// A read-only window onto an open file, mapped into memory so that TLS encrypts the file's pages
// where they lie in the page cache instead of from a copy of them.
//
// Another program may shrink the file while it is being sent. A page past the new end then
// raises SIGBUS, which would end the whole process. Reads made while a FileWindow::Reading is
// alive on the reading thread are caught instead: the missing page reads as zeros, the reading's
// socket is shut down at once so that nothing made from those zeros can leave, and faulted()
// tells the reader to give up. A bus error anywhere else goes on to the handler that was there
// before (by default it ends the process).
//
// Threads: a window and its readings belong to one thread; a thread has one reading at a time.

#include <cstddef>
#include <cstdint>

namespace vv::http {

class FileWindow {
public:
    FileWindow() = default;
    ~FileWindow() { unmap(); }
    FileWindow(const FileWindow &) = delete;
    FileWindow &operator=(const FileWindow &) = delete;

    // Maps [offset, offset + length) of `fd` (length > 0) in place of what was mapped before.
    // False when the system refuses, with errno set.
    bool map(int fd, uint64_t offset, size_t length);
    void unmap();
    const char *data() const { return data_; }
    size_t size() const { return size_; }

    class Reading {
    public:
        // `socket` is shut down (both ways) if a page of the window turns out to be gone.
        Reading(const FileWindow &window, int socket);
        ~Reading();
        Reading(const Reading &) = delete;
        Reading &operator=(const Reading &) = delete;
        // A page of the window was past the end of the file and read as zeros.
        bool faulted() const;
    };

private:
    char *base_ = nullptr; // the page-aligned start of the mapping
    size_t mapped_ = 0;
    const char *data_ = nullptr;
    size_t size_ = 0;
};

} // namespace vv::http
