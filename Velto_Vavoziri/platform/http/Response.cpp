/*
 * Builds responses with a content type, finds and replaces headers by name without regard to case,
 * names status codes, and writes and reads the fixed HTTP date form in UTC. A file body closes its
 * descriptor when destroyed, provided it holds one.
 */
#include "platform/http/Response.h"

#include <charconv>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace vv::http {

// A negative descriptor holds no file, so nothing is closed.
FileBody::~FileBody() {
    if (fd_ >= 0)
        ::close(fd_);
}

Response Response::text(int status, std::string body, std::string_view contentType) {
    Response r(status);
    r.body = std::move(body);
    r.headers.push_back({"content-type", std::string(contentType)});
    return r;
}

Response Response::json(std::string body, int status) {
    return text(status, std::move(body), "application/json; charset=utf-8");
}

// Every header of that name, in any case, is removed first, so the new value is the only one and
// sits last.
void Response::setHeader(std::string_view name, std::string value) {
    std::erase_if(headers, [&](const Header &h) { return equalsIgnoringCase(h.name, name); });
    headers.push_back({std::string(name), std::move(value)});
}

// The first match wins; a missing header and a present empty one both give an empty view.
std::string_view Response::header(std::string_view name) const {
    for (const auto &h : headers)
        if (equalsIgnoringCase(h.name, name))
            return h.value;
    return {};
}

// Statuses not listed here get "Unknown" as their phrase.
std::string_view reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 416:
        return "Range Not Satisfiable";
    case 417:
        return "Expectation Failed";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Unknown";
    }
}

static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// gmtime_r splits the seconds into UTC fields, and tm_wday and tm_mon index the name tables;
// 784111777 gives "Sun, 06 Nov 1994 08:49:37 GMT", 29 characters, well inside the buffer.
std::string httpDate(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
}

// Only the length, the comma at 3, the trailing " GMT", the numbered fields and the month name are
// checked, each at a fixed position.
bool parseHttpDate(std::string_view s, int64_t &out) {
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    if (s.size() != 29 || s[3] != ',' || s.substr(25) != " GMT")
        return false;
    // Reads exactly len characters at pos as a number; from_chars must consume the whole field, so
    // " 6" or "6x" fails.
    auto num = [&](size_t pos, size_t len, int &v) {
        auto r = std::from_chars(s.data() + pos, s.data() + pos + len, v);
        return r.ec == std::errc() && r.ptr == s.data() + pos + len;
    };
    struct tm tm {};
    int day, year, hh, mm, ss;
    if (!num(5, 2, day) || !num(12, 4, year) || !num(17, 2, hh) || !num(20, 2, mm) ||
        !num(23, 2, ss))
        return false;
    int month = -1;
    for (int i = 0; i < 12; ++i)
        if (s.substr(8, 3) == kMonths[i])
            month = i;
    if (month < 0)
        return false;
    tm.tm_mday = day;
    tm.tm_mon = month;
    tm.tm_year = year - 1900;
    tm.tm_hour = hh;
    tm.tm_min = mm;
    tm.tm_sec = ss;
    // timegm reads the fields as UTC, so no local zone offset enters the result.
    out = static_cast<int64_t>(timegm(&tm));
    return true;
}

} // namespace vv::http
