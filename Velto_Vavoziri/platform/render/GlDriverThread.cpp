/*
 * Sets the driver's GL-thread option in the environment unless already set.
 */
#include "platform/render/GlDriverThread.h"

#include <cstdlib>

namespace vv::sg {

void preferThreadedGlDriver() {
    ::setenv("mesa_glthread", "true", /*overwrite*/ 0);
}

} // namespace vv::sg
