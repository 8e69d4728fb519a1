#include "app/GeneralSettingsView.h"

#include "app/ui/Icons.h"
#include "platform/desktop/FileManager.h"
#include "platform/settings/Settings.h"
#include "server/Certificates.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace vv {

GeneralSettingsView::GeneralSettingsView(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);

    auto *heading = new QLabel(QStringLiteral("Execute at launch of Velto Vavoziri:"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);

    autoConnect_ = addToggle(QStringLiteral("Auto-connect to Velto VR App"), settings::autoConnect);
    autoServe_ = addToggle(QStringLiteral("Auto-start local file server"), settings::autoServe);
    useTLS_ = addToggle(QStringLiteral("Locally enforce https "), settings::useTLS);

    auto *row = new QHBoxLayout;
    reveal_ = new QToolButton;
    reveal_->setIcon(icon(QStringLiteral("folder")));
    reveal_->setToolTip(QStringLiteral("Open in File Manager"));
    reveal_->setAutoRaise(true);
    connect(reveal_, &QToolButton::clicked, this,
            [] { desktop::revealInFileManager(certificateFile()); });
    row->addWidget(reveal_, 0, Qt::AlignVCenter);
    row->addWidget(new QLabel(QStringLiteral("Certificates folder")), 0, Qt::AlignVCenter);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
}

QString GeneralSettingsView::certificateFile() {
    return Certificates::sslFolder() + QStringLiteral("/veltoCA.crt");
}

QCheckBox *GeneralSettingsView::addToggle(const QString &title, const char *key) {
    auto *toggle = new QCheckBox(title);
    const QString name = QString::fromLatin1(key);
    connect(toggle, &QCheckBox::toggled, this, [toggle, name](bool on) {
        settings::setValue(name, on);
        // Show what was stored, not what was clicked: a store that refused the value must not
        // leave a toggle claiming otherwise.
        const QSignalBlocker block(toggle);
        toggle->setChecked(settings::boolValue(name));
    });
    layout()->addWidget(toggle);
    return toggle;
}

void GeneralSettingsView::reload() {
    const std::pair<QCheckBox *, const char *> toggles[] = {
        {autoConnect_, settings::autoConnect},
        {autoServe_, settings::autoServe},
        {useTLS_, settings::useTLS},
    };
    for (const auto &[toggle, key] : toggles) {
        const QSignalBlocker block(toggle);
        toggle->setChecked(settings::boolValue(QString::fromLatin1(key)));
    }
}

void GeneralSettingsView::showEvent(QShowEvent *event) {
    reload();
    QWidget::showEvent(event);
}

} // namespace vv
