#pragma once
// The server's log: lines through say(), labelled with the server's name, escaped with
// printable(), filtered by a level that comes from the environment variable LOG_LEVEL. Callable
// from any thread.

#include <string>
#include <string_view>

namespace vv::http {

enum class LogLevel { Trace, Debug, Info, Notice, Warning, Error, Critical };

// LOG_LEVEL, matched without regard to case; Info when absent or not one of the level names.
LogLevel logLevelFromEnvironment();
LogLevel parseLogLevel(std::string_view text, LogLevel fallback);

class Log {
public:
    Log(std::string label, LogLevel level) : label_(std::move(label)), level_(level) {}
    bool enabled(LogLevel level) const { return level >= level_; }
    void operator()(LogLevel level, std::string_view text) const;

private:
    std::string label_;
    LogLevel level_;
};

} // namespace vv::http
