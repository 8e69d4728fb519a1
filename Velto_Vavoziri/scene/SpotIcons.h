#pragma once
// The icons that label spots carry above their text ("info", "warning", "question", "task",
// "openTask", "doneTask"). They are our own, built in code: flat plaques about 1.6 units across,
// centred on their origin and facing +z, with a symbol on both faces. Each comes as a small scene,
// a root holding one node named after the icon, the form spot items take their icon from.
// Pure builders: any thread (new nodes only).

#include "platform/sg/Node.h"

#include <QString>
#include <QStringList>

namespace vv {

// The names of the icons there are.
const QStringList &spotIconNames();

// The scene of the named icon: a root node whose only child is the icon node, named after the
// icon. Null for a name that is no icon.
sg::NodePtr spotIconScene(const QString &name);

} // namespace vv
