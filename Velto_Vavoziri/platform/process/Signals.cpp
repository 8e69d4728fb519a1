/*
 * Ignores SIGPIPE for the whole process, so broken writes fail with EPIPE instead.
 */
#include "platform/process/Signals.h"

#include <csignal>

namespace vv {

void ignoreBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

} // namespace vv
