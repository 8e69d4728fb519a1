// The tests of this folder change settings and TLS files: each process gets its own home.
#include "support/IsolatedHome.h"
