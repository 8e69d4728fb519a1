#pragma once
// The settings window: the "General" and "Advanced" tabs over the stored preferences. It exists
// at most once; VavoziriApp opens it. Main thread only.

#include <QWidget>

class QTabWidget;

namespace vv {

class AdvancedSettingsView;
class GeneralSettingsView;
namespace desktop {
class DesktopService;
}

class SettingsView : public QWidget {
    Q_OBJECT
public:
    enum class Tabs { general, advanced };

    // `desktop` (the application context's) outlives the window.
    explicit SettingsView(desktop::DesktopService &desktop, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return tabs_; }
    GeneralSettingsView *general() const { return general_; }
    AdvancedSettingsView *advanced() const { return advanced_; }
    void showTab(Tabs tab);

private:
    QTabWidget *tabs_ = nullptr;
    GeneralSettingsView *general_ = nullptr;
    AdvancedSettingsView *advanced_ = nullptr;
};

} // namespace vv
