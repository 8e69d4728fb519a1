#include "app/SettingsView.h"

#include "app/AdvancedSettingsView.h"
#include "app/GeneralSettingsView.h"
#include "app/ui/Icons.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace vv {

SettingsView::SettingsView(desktop::DesktopService &desktop, QWidget *parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    tabs_ = new QTabWidget;
    general_ = new GeneralSettingsView(desktop);
    advanced_ = new AdvancedSettingsView;
    tabs_->addTab(general_, icon(QStringLiteral("gear")), QStringLiteral("General"));
    tabs_->addTab(advanced_, icon(QStringLiteral("star")), QStringLiteral("Advanced"));
    // 375 by 150 is the frame the tabs were drawn for; Qt's controls are taller, so the window
    // takes at least that and whatever more its rows need.
    tabs_->setMinimumSize(375, 150);
    layout->addWidget(tabs_);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void SettingsView::showTab(Tabs tab) {
    tabs_->setCurrentWidget(tab == Tabs::general ? static_cast<QWidget *>(general_) : advanced_);
}

} // namespace vv
