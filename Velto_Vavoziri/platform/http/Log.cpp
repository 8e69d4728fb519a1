#include "platform/http/Log.h"

#include "platform/http/Request.h"
#include "platform/log/Say.h"

#include <cstdlib>

namespace vv::http {
namespace {
constexpr std::string_view kNames[] = {"trace",   "debug", "info",    "notice",
                                       "warning", "error", "critical"};
}

LogLevel parseLogLevel(std::string_view text, LogLevel fallback) {
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (equalsIgnoringCase(text, kNames[i]))
            return static_cast<LogLevel>(i);
    return fallback;
}

LogLevel logLevelFromEnvironment() {
    const char *value = std::getenv("LOG_LEVEL");
    return value ? parseLogLevel(value, LogLevel::Info) : LogLevel::Info;
}

void Log::operator()(LogLevel level, std::string_view text) const {
    if (!enabled(level))
        return;
    std::string line = "[" + label_ + "] " + std::string(kNames[static_cast<int>(level)]) + ": ";
    // Server lines carry request targets, header values and library messages: none of them may
    // end the line early or reach the terminal as a command.
    line += printable(text);
    say(line);
}

} // namespace vv::http
