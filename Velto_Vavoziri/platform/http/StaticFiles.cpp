/*
 * Serves files from beneath a root folder for GET and HEAD. The root is opened once as a directory
 * descriptor, and each request is opened relative to it with openat2 confined beneath it, or with
 * openat followed by a check of where the descriptor leads. A file that opens yields validators
 * (an entity tag from its modification time and size, and last-modified), a 304 for matching
 * conditional headers, a single-range 206 or 416, and otherwise a 200 carrying the open descriptor
 * as its body. Errors from opening are turned into statuses, and descriptor shortages are reported
 * once per burst.
 */
#include "platform/http/StaticFiles.h"

#include "platform/http/MimeTypes.h"
#include "platform/log/Say.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vv::http {
namespace {

// O_NONBLOCK keeps the open of a FIFO from blocking; anything that is not a regular file is
// refused after fstat.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Shared by the whole process: after openat2 fails once with ENOSYS or EPERM, every later call
// goes straight to openat.
std::atomic<bool> openat2Missing{false};

// Hex seconds, nanoseconds and size: mtime 0x65 s and 0x1f4 ns with a size of 0x400 gives
// "65.1f4-400" in quotes, so a change of time or size changes the tag.
std::string entityTag(const struct stat &st) {
    char buf[64];
    int n = std::snprintf(
        buf, sizeof buf, "\"%llx.%lx-%llx\"", static_cast<unsigned long long>(st.st_mtim.tv_sec),
        static_cast<long>(st.st_mtim.tv_nsec), static_cast<unsigned long long>(st.st_size));
    return std::string(buf, size_t(n));
}

// Splits on commas and trims each item; the list `W/"a", "b"` matches the tag `"b"`, and "*"
// matches any tag.
bool tagListMatches(std::string_view list, std::string_view tag) {
    // Weak comparison: W/"x" matches "x".
    auto bare = [](std::string_view t) {
        if (t.starts_with("W/"))
            t.remove_prefix(2);
        return t;
    };
    size_t i = 0;
    while (i < list.size()) {
        size_t j = list.find(',', i);
        if (j == std::string_view::npos)
            j = list.size();
        std::string_view item = trim(list.substr(i, j - i));
        if (item == "*" || bare(item) == bare(tag))
            return true;
        i = j + 1;
    }
    return false;
}

// The whole text must be digits: "12x" and a value too large for 64 bits both fail.
bool parseNumber(std::string_view s, uint64_t &out) {
    if (s.empty())
        return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

enum class RangeResult { None, Satisfiable, Unsatisfiable };

// One range of "bytes=first-last", "bytes=first-" or "bytes=-suffix". Several ranges or a
// malformed header are ignored (the whole file is sent), as HTTP allows.
RangeResult parseRange(std::string_view header, uint64_t size, uint64_t &first, uint64_t &last) {
    if (!header.starts_with("bytes="))
        return RangeResult::None;
    // Drops the six characters of "bytes=".
    std::string_view spec = header.substr(6);
    while (!spec.empty() && spec.front() == ' ')
        spec.remove_prefix(1);
    while (!spec.empty() && spec.back() == ' ')
        spec.remove_suffix(1);
    if (spec.find(',') != std::string_view::npos)
        return RangeResult::None;
    size_t dash = spec.find('-');
    if (dash == std::string_view::npos)
        return RangeResult::None;
    std::string_view a = spec.substr(0, dash), b = spec.substr(dash + 1);
    // Suffix form: for a 1000-byte file, "-200" gives 800-999 and "-5000" gives the whole file,
    // 0-999.
    if (a.empty()) {
        uint64_t suffix;
        if (!parseNumber(b, suffix))
            return RangeResult::None;
        // A zero suffix, or any suffix on an empty file, selects no byte at all.
        if (suffix == 0 || size == 0)
            return RangeResult::Unsatisfiable;
        first = suffix >= size ? 0 : size - suffix;
        last = size - 1;
        return RangeResult::Satisfiable;
    }
    if (!parseNumber(a, first))
        return RangeResult::None;
    // Open end: "500-" on 1000 bytes gives 500-999.
    if (b.empty()) {
        last = size ? size - 1 : 0;
    } else {
        // A reversed range such as "9-3" is ignored and the whole file is sent, not a 416.
        if (!parseNumber(b, last) || last < first)
            return RangeResult::None;
        // An end past the file is cut short: "0-5000" on 1000 bytes gives 0-999.
        if (last >= size)
            last = size ? size - 1 : 0;
    }
    // A start at or past the end, such as "1000-" on a 1000-byte file or "0-" on an empty one,
    // gives 416.
    if (first >= size)
        return RangeResult::Unsatisfiable;
    return RangeResult::Satisfiable;
}

int statusForErrno(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return 403;
    case ENAMETOOLONG:
        return 414;
    case EMFILE:
    case ENFILE:
        return 503; // the file may well exist: the process is short of descriptors for now
    default:
        return 404; // missing, not a folder, or leading outside (EXDEV, ELOOP)
    }
}

} // namespace

StaticFiles::StaticFiles(const std::string &root, bool indexLookup)
    : root_(root), indexLookup_(indexLookup) {
    // Kept open for the object's life; every request is opened relative to it.
    rootFd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd_ < 0)
        throw std::runtime_error("cannot open the folder " + root + ": " + std::strerror(errno));
    char resolved[PATH_MAX];
    if (::realpath(root.c_str(), resolved))
        realRoot_ = resolved;
}

StaticFiles::~StaticFiles() {
    if (rootFd_ >= 0)
        ::close(rootFd_);
}

int StaticFiles::openBeneath(const std::string &relative) const {
    if (!openat2Missing.load(std::memory_order_relaxed)) {
        struct open_how how {};
        how.flags = kOpenFlags;
        // RESOLVE_BENEATH refuses any step, ".." or symlink, that leaves the root, and
        // RESOLVE_NO_MAGICLINKS refuses /proc-style links.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        long fd = ::syscall(SYS_openat2, rootFd_, relative.c_str(), &how, sizeof how);
        // Success, or an ordinary error such as ENOENT, is final here; only ENOSYS, EPERM and
        // EXDEV fall through to openat.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != EXDEV))
            return int(fd);
        // EXDEV: a symlink on the way is absolute or climbs out; it may still end inside the
        // folder, which the check below decides.
        if (errno != EXDEV)
            openat2Missing.store(true);
    }
    // Older kernels, and absolute symlinks: open, then check where the descriptor really leads.
    int fd = ::openat(rootFd_, relative.c_str(), kOpenFlags);
    if (fd < 0)
        return -1;
    // /proc/self/fd names the path the descriptor really reached. It is compared with the root on
    // a segment boundary, so a root of /srv/www admits /srv/www/a but not /srv/www2/a.
    char link[64], resolved[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, resolved, sizeof resolved - 1);
    if (n > 0) {
        std::string_view real(resolved, size_t(n));
        if (real == realRoot_ || (real.starts_with(realRoot_) && real.size() > realRoot_.size() &&
                                  (realRoot_ == "/" || real[realRoot_.size()] == '/')))
            return fd;
    }
    ::close(fd);
    // EXDEV makes refusal() answer 404, the same as an openat2 refusal.
    errno = EXDEV;
    return -1;
}

Response StaticFiles::refusal(int err, const std::string &path) const {
    int status = statusForErrno(err);
    Response r = Response::text(status, std::string(reasonPhrase(status)));
    if (status == 503) {
        // A descriptor shortage is temporary, so the client is told to retry after one second.
        r.headers.push_back({"retry-after", "1"});
        std::optional<size_t> unsaid;
        {
            std::lock_guard lock(shortageMutex_);
            unsaid = shortages_.note();
        }
        if (unsaid) {
            std::string line = "Out of file descriptors: answered 503 for " + printable(path) +
                               " (" + std::strerror(err) + ")";
            if (*unsaid)
                line += ", and " + std::to_string(*unsaid) + " more before";
            say(line);
        }
    }
    return r;
}

Response StaticFiles::serve(const Request &request) const {
    bool head = request.method == "HEAD";
    if (request.method != "GET" && !head)
        return Response::text(404, "Not Found");
    const std::string &path = request.path;
    // Any "..", even inside a name such as "a..b", is refused before anything is opened.
    if (path.find("..") != std::string::npos)
        return Response::text(400, "Bad Request");
    // Leading slashes are removed so the path is relative to the root descriptor; "/" and "" both
    // become ".", the root itself.
    size_t start = path.find_first_not_of('/');
    std::string relative = start == std::string::npos ? "." : path.substr(start);

    int fd = openBeneath(relative);
    if (fd < 0)
        return refusal(errno, path);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Response::text(404, "Not Found");
    }
    // The MIME type comes from this name, so a folder served through its index is typed as HTML.
    std::string typeName = relative;
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        if (!indexLookup_)
            return Response::text(404, "Not Found");
        typeName = relative + "/index.html";
        fd = openBeneath(typeName);
        // Apart from a shortage of descriptors, any failure to open the index, EACCES included, is
        // answered 404.
        if (fd < 0)
            return refusal(errno == EMFILE || errno == ENFILE ? errno : ENOENT, path);
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return Response::text(404, "Not Found");
        }
    }
    // FIFOs, devices and sockets are refused just like missing files.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Response::text(404, "Not Found");
    }
    // From here the descriptor goes with the FileBody; no later path in this function closes it.
    auto file = std::make_shared<FileBody>(fd, 0, uint64_t(st.st_size));
    uint64_t size = uint64_t(st.st_size);
    std::string tag = entityTag(st);
    // Most requests ask for files of the same few modification times.
    thread_local int64_t modifiedSecond = -1;
    thread_local std::string modifiedText;
    if (modifiedSecond != int64_t(st.st_mtim.tv_sec)) {
        modifiedSecond = int64_t(st.st_mtim.tv_sec);
        modifiedText = httpDate(modifiedSecond);
    }
    const std::string &modified = modifiedText;

    Response r(200);
    r.headers.reserve(5);
    r.headers.push_back({"content-type", std::string(mimeType(typeName))});
    r.headers.push_back({"etag", tag});
    r.headers.push_back({"last-modified", modified});
    r.headers.push_back({"accept-ranges", "bytes"});

    std::string_view noneMatch = request.header("if-none-match");
    bool notModified = false;
    // If-None-Match takes precedence; If-Modified-Since is read only when it is absent. A file
    // modified at second 100 with a since-time of 100 gives 304.
    if (!noneMatch.empty()) {
        notModified = tagListMatches(noneMatch, tag);
    } else {
        int64_t since;
        std::string_view ims = request.header("if-modified-since");
        if (!ims.empty() && parseHttpDate(ims, since) && int64_t(st.st_mtim.tv_sec) <= since)
            notModified = true;
    }
    if (notModified) {
        r.status = 304;
        r.omitBody = true;
        // A 304 carries the full file length and sends no body.
        r.contentLength = size;
        return r;
    }

    std::string_view range = request.header("range");
    if (!range.empty()) {
        std::string_view ifRange = request.header("if-range");
        // If-Range must equal the current tag or the last-modified text exactly; otherwise the
        // range is ignored and the whole file is sent with 200.
        bool rangeApplies = ifRange.empty() || ifRange == tag || ifRange == modified;
        uint64_t first = 0, last = 0;
        RangeResult result =
            rangeApplies ? parseRange(range, size, first, last) : RangeResult::None;
        if (result == RangeResult::Unsatisfiable) {
            Response refused = Response::text(416, "Range Not Satisfiable");
            refused.headers.push_back({"content-range", "bytes */" + std::to_string(size)});
            return refused;
        }
        if (result == RangeResult::Satisfiable) {
            r.status = 206;
            r.headers.push_back({"content-range", "bytes " + std::to_string(first) + "-" +
                                                      std::to_string(last) + "/" +
                                                      std::to_string(size)});
            // For 1000 bytes and "bytes=100-199": content-range is "bytes 100-199/1000", offset
            // 100 and length 100.
            file->offset = first;
            file->length = last - first + 1;
        }
    }
    r.file = std::move(file);
    // HEAD gets the same status and headers with no body sent.
    r.omitBody = head;
    return r;
}

// The handler holds a shared_ptr to the files, so they live as long as any copy of it; it answers
// at once on whatever thread runs it.
Handler StaticFiles::handler(std::shared_ptr<const StaticFiles> files) {
    return [files = std::move(files)](const Request &request, Responder responder) {
        responder.send(files->serve(request));
    };
}

} // namespace vv::http
