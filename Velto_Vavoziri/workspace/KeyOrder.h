#pragma once
// The order prefixes of task keys: "10_" before "as", "dispatch", "in" and "on", "20_" before
// "if", "30_" before "do" and "40_" before "id". Sorted writers once put them in front of the task
// keys so that those keys came first, and files written then still hold them. The writer orders
// task keys itself now, so a save writes the text as it stands; formatting an action reads such a
// key as its plain key, and makes sure that never leaves a task with the same key twice.
//
// Threads: any thread.

#include "workspace/ARAction.h"

#include <QString>

namespace vv {

// In every task, a prefixed key becomes its plain key; where the task holds the plain key as
// well, the plain key's value wins and the prefixed key is dropped with one printed line, as the
// ordering does when it stores a key's value under its prefixed key. Formatting then writes each
// task key once, and formatting again gives the same text.
void settleKeyOrderPrefixes(ARAction &action);

} // namespace vv
