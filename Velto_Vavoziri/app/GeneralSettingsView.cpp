/*
 * Builds the General settings tab: a bold heading, three check boxes each tied to a settings key
 * through settingToggle, and a row whose button shows the certificate file in the file manager.
 * reload writes the stored values into the check boxes each time the tab is shown.
 */
#include "app/GeneralSettingsView.h"

#include "app/ui/Controls.h"
#include "app/ui/HandOff.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace vv {

GeneralSettingsView::GeneralSettingsView(desktop::DesktopService &desktop, QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);

    layout->addWidget(boldLabel(QStringLiteral("Execute at launch of Velto Vavoziri:")));

    autoConnect_ = addToggle(QStringLiteral("Auto-connect to Velto VR App"), settings::autoConnect);
    autoServe_ = addToggle(QStringLiteral("Auto-start local file server"), settings::autoServe);
    useTLS_ = addToggle(QStringLiteral("Locally enforce https "), settings::useTLS);

    auto *row = new QHBoxLayout;
    reveal_ = toolButton(QStringLiteral("folder"), {}, QStringLiteral("Open in File Manager"));
    connect(reveal_, &QToolButton::clicked, this,
            [this, &desktop] { showInFileManager(window(), desktop, certificateFile()); });
    row->addWidget(reveal_, 0, Qt::AlignVCenter);
    row->addWidget(new QLabel(QStringLiteral("Certificates folder")), 0, Qt::AlignVCenter);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
}

QString GeneralSettingsView::certificateFile() {
    return paths::tlsFolder() + QStringLiteral("/veltoCA.crt");
}

// layout() is the vertical layout made in the constructor, so the toggles appear below the heading
// in the order they are added.
QCheckBox *GeneralSettingsView::addToggle(const QString &title, const char *key) {
    QCheckBox *toggle = settingToggle(title, QString::fromLatin1(key));
    layout()->addWidget(toggle);
    return toggle;
}

void GeneralSettingsView::reload() {
    // Pairs each check box with the key it was made with in the constructor.
    const std::pair<QCheckBox *, const char *> toggles[] = {
        {autoConnect_, settings::autoConnect},
        {autoServe_, settings::autoServe},
        {useTLS_, settings::useTLS},
    };
    for (const auto &[toggle, key] : toggles)
        showStoredSetting(toggle, QString::fromLatin1(key));
}

void GeneralSettingsView::showEvent(QShowEvent *event) {
    // The stored values are in place before the base class handles the show.
    reload();
    QWidget::showEvent(event);
}

} // namespace vv
