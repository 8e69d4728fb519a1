#include "platform/peer/FrameReader.h"

#include "platform/memory/KeptBuffers.h"
#include "platform/memory/LargeBuffer.h"

#include <algorithm>
#include <cstring>

namespace vv::peer {
namespace {

// Room for bytes from where a buffer's bytes start: a buffer laid out for huge pages has unused
// address space before them, never touched.
std::size_t roomOf(const QByteArray &b) {
    // data_ptr() only hands out the pointer (Qt offers no const one); nothing is changed.
    return std::size_t(b.capacity() - const_cast<QByteArray &>(b).data_ptr().freeSpaceAtBegin());
}

} // namespace

std::span<char> FrameReader::space() {
    if (error_ != Error::None)
        return {};
    if (!inPayload_)
        return {reinterpret_cast<char *>(header_.data()) + headerGot_, header_.size() - headerGot_};
    std::size_t end = length_;
    if (hugeEnd_ > 0) {
        // The bytes go no further than the huge page they start in, and that page is one once
        // as much came before it as it holds: never more memory than twice what arrived.
        const std::size_t page = payloadGot_ / kHugePage;
        end = std::min(end, (page + 1) * kHugePage);
        if (page >= 1 && end <= hugeEnd_ && end > advisedTo_) {
            adviseHugePages(base_ + page * kHugePage, kHugePage);
            advisedTo_ = end;
        }
    }
    return {base_ + payloadGot_, end - payloadGot_};
}

FrameReader::Result FrameReader::take(std::size_t n) {
    if (error_ != Error::None)
        return Result::Error;
    if (!inPayload_) {
        headerGot_ += n;
        if (headerGot_ < header_.size())
            return Result::More;
        headerGot_ = 0;
        return onHeader();
    }
    payloadGot_ += n;
    if (payloadGot_ < length_)
        return Result::More;
    inPayload_ = false;
    return Result::Frame;
}

FrameReader::Result FrameReader::onHeader() {
    auto kind = frameKind(header_);
    if (!kind) {
        badKind_ = header_[4];
        return fail(Error::UnknownKind);
    }
    length_ = frameLength(header_);
    if (length_ > limits_.maxPayload)
        return fail(Error::TooLarge);
    if (!limits_.helloDone && *kind != FrameKind::Hello)
        return fail(Error::HelloExpected);
    if (limits_.helloDone && *kind == FrameKind::Hello)
        return fail(Error::SecondHello);
    kind_ = *kind;
    payloadGot_ = 0;
    if (length_ == 0) {
        payload_ = QByteArray();
        return Result::Frame;
    }
    makeRoom();
    // Taken while the buffer is ours alone: shared with a reader of the arriving bytes (see
    // payloadSoFar), writing through payload_ would copy it.
    base_ = payload_.data();
    inPayload_ = true;
    return Result::More;
}

void FrameReader::makeRoom() {
    // The last frame's buffer, once its reader let go of it, takes this one if it is large enough
    // and not far larger: no new pages to fault in for a stream of large frames.
    const auto want = qsizetype(length_);
    hugeEnd_ = advisedTo_ = 0;
    if (want >= kKeepFrom && buffers_) {
        if (QByteArray kept = buffers_->takeKept(want); !kept.isNull()) {
            payload_ = std::move(kept);
            reused_ = true;
            return;
        }
    }
    const auto room = qsizetype(roomOf(spare_));
    if (spare_.isDetached() && room >= want && room / 4 <= want) {
        payload_ = std::exchange(spare_, QByteArray());
        payload_.resize(want);
        reused_ = true;
        return;
    }
    spare_ = QByteArray();
    payload_ = largeBuffer(want);
    reused_ = false;
    if (want >= kLargeBufferFrom)
        hugeEnd_ = std::size_t(want) / kHugePage * kHugePage;
}

FrameReader::Result FrameReader::feed(std::string_view &bytes) {
    while (!bytes.empty()) {
        auto to = space();
        if (to.empty())
            return Result::Error;
        const std::size_t n = std::min(to.size(), bytes.size());
        std::memcpy(to.data(), bytes.data(), n);
        bytes.remove_prefix(n);
        if (Result r = take(n); r != Result::More)
            return r;
    }
    return error_ != Error::None ? Result::Error : Result::More;
}

QByteArray FrameReader::takePayload() {
    payloadGot_ = 0;
    base_ = nullptr;
    QByteArray out = std::exchange(payload_, QByteArray());
    if (out.size() >= kKeepFrom && buffers_)
        buffers_->keep(out);
    else if (out.size() >= kKeepFrom)
        spare_ = out; // shared until the reader of the frame lets it go
    return out;
}

std::size_t FrameReader::buffered() const {
    const std::size_t spare = spare_.isDetached() ? roomOf(spare_) : 0;
    if (payload_.isNull() || reused_)
        return spare + roomOf(payload_);
    // Pages of a fresh allocation are the kernel's until written: what a peer makes us hold is
    // what it sent, rounded up to a page (a whole huge page where one was asked for).
    constexpr std::size_t kPage = 4096;
    const std::size_t written = std::max((payloadGot_ + kPage - 1) / kPage * kPage, advisedTo_);
    return spare + std::min(roomOf(payload_), written);
}

FrameReader::Result FrameReader::fail(Error e) {
    error_ = e;
    payload_ = QByteArray();
    base_ = nullptr;
    spare_ = QByteArray();
    return Result::Error;
}

std::string FrameReader::errorText() const {
    switch (error_) {
    case Error::None:
        return {};
    case Error::UnknownKind:
        return "unknown frame kind " + std::to_string(badKind_);
    case Error::TooLarge:
        return "a frame of " + std::to_string(length_) + " bytes exceeds the limit of " +
               std::to_string(limits_.maxPayload) + " bytes";
    case Error::HelloExpected:
        return "data before the hello";
    case Error::SecondHello:
        return "a second hello";
    }
    return {};
}

} // namespace vv::peer
