#pragma once
// The "Advanced" tab of the settings window: the code editor's themes, the theme selector of the
// code view toolbar and the editor font size. Main thread only.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QSlider;

namespace vv {

class AdvancedSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit AdvancedSettingsView(QWidget *parent = nullptr);

    QComboBox *lightThemePicker() const { return lightTheme_; }
    QComboBox *darkThemePicker() const { return darkTheme_; }
    QCheckBox *showThemeToggle() const { return showTheme_; }
    QSlider *fontSizeSlider() const { return fontSize_; }
    QLabel *fontSizeLabel() const { return fontSizeLabel_; }

    // The slider works in hundredths of a point, so the size it writes is continuous to the eye.
    static constexpr int sliderScale = 100;

    // Selects the stored theme names and shows the stored size (also whenever the tab comes on
    // screen).
    void reload();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QComboBox *addThemePicker(const QString &title, const char *key);
    void selectTheme(QComboBox *picker, const QString &name);

    QFormLayout *form_ = nullptr;
    QComboBox *lightTheme_ = nullptr;
    QComboBox *darkTheme_ = nullptr;
    QCheckBox *showTheme_ = nullptr;
    QSlider *fontSize_ = nullptr;
    QLabel *fontSizeLabel_ = nullptr;
};

} // namespace vv
