#pragma once
// What the settings window shows of the code editor preferences: the theme names and how they
// read, and the font-size label; and the theme the stored preferences choose for an editor. Any
// thread.

#include <QString>
#include <QStringList>

namespace vv::editorPreferences {

inline constexpr double minimumFontSize = 9.0;
inline constexpr double maximumFontSize = 36.0;

// The names of the code editor's colour themes, "idea" and "vs2015" among them.
QStringList themeNames();

// A theme name as the pickers show it: the first letter of every blank-separated word in upper
// case, the other letters in lower case ("vs2015" reads "Vs2015", "atom one dark" "Atom One Dark").
QString displayThemeName(const QString &name);

// The theme stored for a dark or a light appearance. A name this editor does not have (stored by
// another version) gives way to the default.
QString chosenTheme(bool dark);

// "Font Size (12 pts)": the size rounded to a whole number.
QString fontSizeLabel(double size);

} // namespace vv::editorPreferences
