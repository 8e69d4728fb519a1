#pragma once
// The order prefixes of task keys: "10_" before "as", "dispatch", "in" and "on", "20_" before
// "if", "30_" before "do" and "40_" before "id". Sorted writers once put them in front of the task
// keys so that those keys came first; saving takes them off again. A key the user wrote with such
// a prefix ("10_on") is therefore read as the plain key once the file is saved: formatting and
// saving make sure that never leaves a task with the same key twice.
//
// Threads: any thread.

#include "workspace/ARAction.h"

#include <QString>

namespace vv {

// Removes the prefixes where such a string stands in key position (followed by blanks and ":"),
// except where the object already holds the plain key (or another prefixed key that becomes
// the same): there the prefixed key stays as it is, so no object gets a key twice.
QString stripKeyOrderPrefixes(const QString &text);

// In every task, a prefixed key becomes its plain key; where the task holds the plain key as
// well, the plain key's value wins and the prefixed key is dropped with one printed line, as the
// ordering does when it stores a key's value under its prefixed key. Formatting then writes each
// task key once, and formatting again gives the same text.
void settleKeyOrderPrefixes(ARAction &action);

} // namespace vv
