#pragma once
// Every line the application prints goes through say(): one line on standard output, flushed at
// once, whole even when several threads print together. Callable from any thread.

#include <QString>
#include <functional>
#include <string>
#include <string_view>

namespace vv {

void say(std::string_view text);
void say(const QString &text);
inline void say(const char *text) { say(std::string_view(text)); }
inline void say(const std::string &text) { say(std::string_view(text)); }

// Text that comes from outside (file names, request targets, names peers give themselves) goes
// through printable() before it is part of a printed line: control characters (C0, DEL, C1) and
// bytes that are not UTF-8 are shown as escapes, so nobody can end a line early, forge the next
// one or send the terminal commands. Everything else, other languages included, stays as it is.
std::string printable(std::string_view text);
QString printable(const QString &text);

// Where the printed lines go besides standard output. Whoever owns the process (its main) sets
// it once, before other threads start; it is then called with every line, one line at a time,
// on the thread that printed it, and must not print itself.
using SaySink = std::function<void(const std::string &line)>;
void setSaySink(SaySink sink);

} // namespace vv
