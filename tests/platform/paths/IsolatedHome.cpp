// The tests of this folder make the data folder and write settings: each process gets its own
// home.
#include "support/IsolatedHome.h"
