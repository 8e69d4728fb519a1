/*
 * Builds the Advanced settings tab. Its controls write to the stored settings as soon as the user
 * changes them, and reload reads the settings back into them. Reload runs once at construction and
 * again on every show. Each theme picker keeps a theme's stored name as item data and shows its
 * display name. The font size slider holds the size multiplied by sliderScale.
 */
#include "app/AdvancedSettingsView.h"

#include "app/EditorPreferences.h"
#include "app/ui/Controls.h"
#include "platform/settings/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace vv {

namespace prefs = editorPreferences;

AdvancedSettingsView::AdvancedSettingsView(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);

    layout->addWidget(boldLabel(QStringLiteral("Code Editor Preferences")));

    form_ = new QFormLayout;
    layout->addLayout(form_);
    lightTheme_ = addThemePicker(QStringLiteral("Light Theme"), settings::lightThemeName);
    darkTheme_ = addThemePicker(QStringLiteral("Dark Theme"), settings::darkThemeName);

    showTheme_ = settingToggle(QStringLiteral("Show theme selector"), settings::showTheme);
    form_->addRow(showTheme_);

    fontSize_ = new QSlider(Qt::Horizontal);
    // The range is the preference's minimum and maximum sizes scaled by sliderScale, so a 12.5
    // point size sits at slider value 1250.
    fontSize_->setRange(int(prefs::minimumFontSize * sliderScale),
                        int(prefs::maximumFontSize * sliderScale));
    // An arrow key moves by 10, a tenth of a point. A page step moves by 100, one whole point.
    fontSize_->setSingleStep(sliderScale / 10);
    fontSize_->setPageStep(sliderScale);
    fontSizeLabel_ = new QLabel;
    connect(fontSize_, &QSlider::valueChanged, this, [this](int value) {
        // A slider value of 1250 is stored as 12.5. The label then reads the stored value back
        // rather than using the slider's.
        settings::setValue(settings::fontSize, double(value) / sliderScale);
        fontSizeLabel_->setText(prefs::fontSizeLabel(settings::doubleValue(settings::fontSize)));
    });
    form_->addRow(fontSizeLabel_, fontSize_);
    layout->addStretch();
    // Runs after every control is connected, so the stored values fill the controls before the tab
    // is first shown.
    reload();
}

QComboBox *AdvancedSettingsView::addThemePicker(const QString &title, const char *key) {
    auto *picker = new QComboBox;
    for (const QString &name : prefs::themeNames())
        picker->addItem(prefs::displayThemeName(name), name);
    const QString settingName = QString::fromLatin1(key);
    // The index is -1 when the picker has no current item; the guard keeps that case from storing
    // an empty theme name.
    connect(picker, &QComboBox::currentIndexChanged, this, [picker, settingName](int index) {
        if (index >= 0)
            settings::setValue(settingName, picker->itemData(index).toString());
    });
    form_->addRow(title, picker);
    return picker;
}

void AdvancedSettingsView::selectTheme(QComboBox *picker, const QString &name) {
    const QSignalBlocker block(picker);
    // A stored name not among the theme names is appended with its display name, so the picker
    // never shows a different theme than the one stored.
    int index = picker->findData(name);
    if (index < 0) {
        // A name stored by another version of the editor: show it as it is rather than a theme
        // that is not in use.
        picker->addItem(prefs::displayThemeName(name), name);
        index = picker->count() - 1;
    }
    picker->setCurrentIndex(index);
}

void AdvancedSettingsView::reload() {
    selectTheme(lightTheme_, settings::stringValue(settings::lightThemeName));
    selectTheme(darkTheme_, settings::stringValue(settings::darkThemeName));
    showStoredSetting(showTheme_, settings::showTheme);
    const double size = settings::doubleValue(settings::fontSize);
    {
        const QSignalBlocker block(fontSize_);
        // Rounds instead of truncating: 12.349 becomes 1234.9 and lands on 1235, where truncation
        // would give 1234.
        fontSize_->setValue(int(std::lround(size * sliderScale)));
    }
    // The slider's handler did not run while its signals were blocked, so the label is set here
    // from the stored size.
    fontSizeLabel_->setText(prefs::fontSizeLabel(size));
}

void AdvancedSettingsView::showEvent(QShowEvent *event) {
    // Reloads before the base class shows the tab, so settings changed elsewhere since the last
    // show appear at once.
    reload();
    QWidget::showEvent(event);
}

} // namespace vv
