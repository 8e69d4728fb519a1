#pragma once
// The buffers an event loop's TLS connections read file bodies into before the library encrypts
// them, where a file cannot be mapped (see MappedFile). A connection borrows one for the length of
// a body and gives it back after, so that a keep-alive connection sending file after file writes
// through warm memory that is already mapped, and an idle connection holds none.
//
// Threads: the loop's own.

#include <cstddef>
#include <memory>
#include <vector>

namespace vv::http {

class FileBuffers {
public:
    // Four TLS records' worth: each read feeds four whole records. Larger reads saved no time
    // and cost page faults on the buffers; smaller ones cost a read per record. Page-aligned
    // buffers made no difference to the kernel's copy.
    static constexpr size_t kBytes = 64 * 1024;

    std::unique_ptr<char[]> take() {
        if (spare_.empty())
            return std::make_unique_for_overwrite<char[]>(kBytes);
        std::unique_ptr<char[]> buffer = std::move(spare_.back());
        spare_.pop_back();
        return buffer;
    }
    // Keeps a few for the next bodies; the rest go back to the system.
    void give(std::unique_ptr<char[]> buffer) {
        if (buffer && spare_.size() < kKept)
            spare_.push_back(std::move(buffer));
    }

private:
    static constexpr size_t kKept = 8;
    std::vector<std::unique_ptr<char[]>> spare_;
};

} // namespace vv::http
