#include "platform/peer/FrameReader.h"

#include <algorithm>
#include <cstring>

namespace vv::peer {

std::span<char> FrameReader::space() {
    if (error_ != Error::None)
        return {};
    if (!inPayload_)
        return {reinterpret_cast<char *>(header_.data()) + headerGot_, header_.size() - headerGot_};
    if (payloadGot_ == std::size_t(payload_.size())) {
        // Room for the next bytes: as much as came so far, never beyond the announced length.
        const std::size_t room =
            std::min<std::size_t>(length_, std::max(kFirstPiece, 2 * payloadGot_));
        payload_.reserve(qsizetype(room));
        payload_.resize(qsizetype(room));
    }
    return {payload_.data() + payloadGot_, std::size_t(payload_.size()) - payloadGot_};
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
    payload_ = QByteArray();
    payloadGot_ = 0;
    if (length_ == 0)
        return Result::Frame;
    inPayload_ = true;
    return Result::More;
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
    payload_.resize(qsizetype(payloadGot_));
    payloadGot_ = 0;
    return std::exchange(payload_, QByteArray());
}

FrameReader::Result FrameReader::fail(Error e) {
    error_ = e;
    payload_ = QByteArray();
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
