#include "app/EditorPreferences.h"

#include "platform/settings/Settings.h"

namespace vv::editorPreferences {

QStringList themeNames() {
    // The code editor draws these themes; it takes its list of names from here.
    return {QStringLiteral("idea"), QStringLiteral("vs2015")};
}

QString displayThemeName(const QString &name) {
    QString result = name.toLower();
    bool wordStart = true;
    for (QChar &c : result) {
        if (c == QLatin1Char(' ')) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return result;
}

QString chosenTheme(bool dark) {
    const char *key = dark ? settings::darkThemeName : settings::lightThemeName;
    const QString stored = settings::stringValue(key);
    return themeNames().contains(stored) ? stored : settings::defaultValue(key).toString();
}

QString fontSizeLabel(double size) {
    // QString::asprintf formats in the C locale, whatever the desktop's locale.
    return QString::asprintf("Font Size (%.0f pts)", size);
}

} // namespace vv::editorPreferences
