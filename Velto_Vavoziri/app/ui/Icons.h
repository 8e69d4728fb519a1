#pragma once
// The application's own icon set, looked up by the symbol names the windows use ("doc",
// "folder.fill", "gear.badge.checkmark", ...). Main thread only.

#include <QIcon>
#include <QString>

namespace vv {

// The icon drawn from ":/icons/<symbol>.svg" in the colours of the current palette, so it follows
// light and dark appearance. A symbol without a file gives a null icon.
QIcon icon(const QString &symbol);

// Whether the icon set has a drawing for the symbol.
bool hasIcon(const QString &symbol);

} // namespace vv
