#pragma once
// Process-wide signal dispositions, set once at the very start of main (before any thread runs).
//
// A write to a socket or pipe whose reader has gone raises SIGPIPE, which ends the process unless
// it is ignored. Sockets written with MSG_NOSIGNAL are safe, but sendfile(), OpenSSL's writes
// through plain descriptors, QProcess pipes and third-party code have no such flag: every program
// of ours ignores the signal, and every write path then sees EPIPE and ends only the one
// connection or pipe concerned.

namespace vv {

void ignoreBrokenPipes();

} // namespace vv
