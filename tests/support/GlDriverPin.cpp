// Linked into every window test program: they draw with GL (the 3D views, the code view of a model
// node), and the leak check at exit needs the driver pinned.
// Mesa's software driver is unloaded when the last GL display connection closes, before the leak
// check runs; its process-lifetime allocations then show "<unknown module>" and the driver
// suppressions of scripts/lsan.supp cannot match them. Keeping the driver loaded lets them match.
#include <dlfcn.h>
#include <stdlib.h>

#include <initializer_list>

namespace {

const bool driverPinned = [] {
    // Drawing on the test's own thread: the leak check at exit then meets no renderer threads
    // winding down, which its stop-the-world tracer does not survive.
    setenv("LP_NUM_THREADS", "0", 0);
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"})
        if (dlopen(path, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL))
            return true;
    return false;
}();

} // namespace

// Mesa reaches its thread-local data through TLS descriptors, which the leak checker's record of
// dynamic TLS blocks takes for addresses: scanning them crashes its stop-the-world tracer at exit
// now and then ("Tracer caught signal 11"), failing a test that passed. The window test programs
// therefore leave thread-local storage out of the roots of the leak check; the one allocation
// only they hold is suppressed in scripts/lsan.supp (add_to_global_resize). LSAN_OPTIONS from the
// environment still come on top.
extern "C" const char *__lsan_default_options() {
    return "use_tls=0";
}
