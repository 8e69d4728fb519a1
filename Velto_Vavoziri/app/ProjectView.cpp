/*
 * Builds the project pane: a settings form whose edits go straight into the project, a QR code of
 * the local server URL, and a block for the VR app devices, ARlog and the local file server.
 * refresh() copies the project back into the form on every Project::changed, and redrawPeers()
 * redraws the device list from AppPeerList. The user's selection in the list goes into
 * multiSelection_, and a deferred peerSelectionChanged asks about unaccepted devices before
 * handing the selection to peers_.involve. The redrawing_ flag and signal blockers keep changes
 * made by the code from being read as the user's selection.
 */
#include "app/ProjectView.h"

#include "app/AppContext.h"
#include "app/ui/Controls.h"
#include "app/ui/HandOff.h"
#include "app/ui/Icons.h"
#include "peerlink/AppPeerList.h"
#include "peerlink/VeltoVR.h"
#include "platform/desktop/DesktopService.h"
#include "platform/log/Say.h"
#include "scene/QRCode.h"
#include "server/ProjectServe.h"
#include "workspace/HandOffs.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace vv {
namespace {

// The text styles of the pane: title for the header, title 2 for the block headings.
constexpr qreal titlePointSize = 22;
constexpr qreal title2PointSize = 17;

QLabel *titleLabel(const QString &text, qreal pointSize) {
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    label->setFont(font);
    return label;
}

// The SVG resource is drawn antialiased into a transparent square of the given side.
QPixmap orbiscopePixmap(int side) {
    QSvgRenderer renderer(QStringLiteral(":/images/orbiscope.svg"));
    QPixmap pix(side, side);
    pix.fill(Qt::transparent);
    QPainter painter(&pix);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    return pix;
}

// A field the project fills and the user only reads, with the button that acts on it beside it.
QLineEdit *addShownField(QFormLayout *form, const QString &label, const QString &help,
                         QToolButton *button) {
    // Disabled so it only shows what refresh() writes; the button beside it is the only action.
    auto *field = new QLineEdit;
    field->setEnabled(false);
    field->setToolTip(help);
    auto *row = new QHBoxLayout;
    row->addWidget(field, 1, Qt::AlignVCenter);
    row->addWidget(button, 0, Qt::AlignVCenter);
    form->addRow(label, row);
    return field;
}

const QString notAcceptedHelp =
    QStringLiteral("Not accepted yet: selecting it asks you to confirm its fingerprint");

} // namespace

// The flags and selection passed in are only the starting state; the pane keeps its own copies and
// updates them as the user acts.
ProjectView::ProjectView(AppContext &context, ProjectPtr project, bool isOn, bool isLogging,
                         bool doServing, bool isServing, QSet<QString> multiSelection,
                         QWidget *parent)
    : QWidget(parent), context_(context), project_(std::move(project)), peers_(context.peers),
      isOn_(isOn), isLogging_(isLogging), doServing_(doServing), isServing_(isServing),
      multiSelection_(std::move(multiSelection)) {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(makeSettingsBlock());
    column->addWidget(divider());
    column->addWidget(makeDeviceBlock());

    // A short window scrolls the pane rather than squeezing its fields.
    auto *scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // With a zero interval and single shot, peerSelectionChanged runs once after control returns
    // to the event loop. Several selection changes in one pass then make one call, and the confirm
    // dialog never opens inside the list's own selection signal.
    selectionTimer_ = new QTimer(this);
    selectionTimer_->setSingleShot(true);
    selectionTimer_->setInterval(0);
    connect(selectionTimer_, &QTimer::timeout, this, &ProjectView::peerSelectionChanged);

    connect(project_.get(), &Project::changed, this, &ProjectView::refresh);
    connect(&peers_, &AppPeerList::listChanged, this, &ProjectView::redrawPeers);
    // Both run once here, because their signals fire only on later changes.
    refresh();
    redrawPeers();
}

ProjectView::~ProjectView() = default;

QWidget *ProjectView::makeSettingsBlock() {
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    auto *title = titleLabel(QStringLiteral("Project Settings"), titlePointSize);
    auto *gear = new QLabel;
    // The gear is sized to the title's line height so the two sit level.
    const int iconSide = QFontMetrics(title->font()).height();
    gear->setPixmap(icon(QStringLiteral("gear.badge.checkmark")).pixmap(iconSide, iconSide));
    header->addStretch();
    header->addWidget(gear, 0, Qt::AlignVCenter);
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch();
    column->addLayout(header);

    auto *formBox = new QWidget;
    auto *form = new QFormLayout(formBox);
    form->setContentsMargins(12, 12, 12, 12);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Each addField row writes its text through the given Project setter on every keystroke.
    name_ = addField(form, QStringLiteral("Project Name:"), {}, QStringLiteral("Project name"),
                     &Project::setName);
    desc_ = addField(form, QStringLiteral("Description:"), {},
                     QStringLiteral("Description / Comments"), &Project::setDesc);
    idPrefix_ = addField(form, QStringLiteral("id prefix:"), QStringLiteral("com.example.site."),
                         QStringLiteral("Project specific prefix of id stringa (used as UUID of "
                                        "items)"),
                         &Project::setIdPrefix);

    reveal_ = toolButton(QStringLiteral("folder"), {}, QStringLiteral("Open in File Manager"));
    connect(reveal_, &QToolButton::clicked, this, &ProjectView::revealProject);
    localPath_ =
        addShownField(form, QStringLiteral("Local Path:"),
                      QStringLiteral("Path of local folder this project is stored"), reveal_);
    copy_ = toolButton(QStringLiteral("doc.on.doc"), {}, QStringLiteral("copy URL to clipboard"));
    connect(copy_, &QToolButton::clicked, this, &ProjectView::copyLocalServer);
    localServer_ = addShownField(form, QStringLiteral("Local Server:"),
                                 QStringLiteral("URL of local Web server"), copy_);

    remoteServer_ =
        addField(form, QStringLiteral("Remote Server:"),
                 QStringLiteral("https://www.example.com/ar/project/"),
                 QStringLiteral("URL of the Web server you will host the project files"),
                 &Project::setRemoteServer);
    sourceControl_ = addField(form, QStringLiteral("Source Control:"),
                              QStringLiteral("https://git.example.com/team/project.git"),
                              QStringLiteral("URL to the Source Control repository"),
                              &Project::setSourceControl);
    column->addWidget(formBox);
    column->addStretch();

    hint_ = new QLabel(QStringLiteral("Hint: Save project in folder before creating content!"));
    QFont hintFont = hint_->font();
    hintFont.setPointSizeF(20);
    hintFont.setItalic(true);
    hint_->setFont(hintFont);
    QPalette hintPalette = hint_->palette();
    hintPalette.setColor(QPalette::WindowText, Qt::red);
    hint_->setPalette(hintPalette);
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    column->addWidget(hint_, 0, Qt::AlignHCenter);

    qr_ = new QLabel;
    qr_->setAlignment(Qt::AlignCenter);
    column->addWidget(qr_, 0, Qt::AlignHCenter);
    return block;
}

QLineEdit *ProjectView::addField(QFormLayout *form, const QString &label,
                                 const QString &placeholder, const QString &help,
                                 void (Project::*setter)(const QString &)) {
    auto *field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setToolTip(help);
    // textEdited: the user's keystrokes only, so refreshing a field never writes the project.
    connect(field, &QLineEdit::textEdited, this,
            [this, setter](const QString &text) { (project_.get()->*setter)(text); });
    form->addRow(label, field);
    return field;
}

QWidget *ProjectView::makeDeviceBlock() {
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(12, 12, 12, 12);
    column->setAlignment(Qt::AlignLeft);

    column->addWidget(titleLabel(QStringLiteral("Connected Velto VR App"), title2PointSize));
    autoConnect_ = new QCheckBox(QStringLiteral("Auto-connect with App"));
    // Each checkbox gets its starting state before its toggled signal is connected, so setting it
    // never runs a handler.
    autoConnect_->setChecked(isOn_);
    connect(autoConnect_, &QCheckBox::toggled, this, &ProjectView::autoConnectChanged);
    column->addWidget(autoConnect_);

    peerList_ = new QListWidget;
    peerList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    peerList_->setFixedWidth(300);
    connect(peerList_, &QListWidget::itemSelectionChanged, this,
            &ProjectView::listSelectionChanged);
    column->addWidget(peerList_);

    arlogGroup_ = new QWidget;
    auto *arlogColumn = new QVBoxLayout(arlogGroup_);
    arlogColumn->setContentsMargins(0, 0, 0, 0);
    arlogColumn->setAlignment(Qt::AlignLeft);
    arlog_ = new QCheckBox(QStringLiteral("ARlog"));
    arlog_->setChecked(isLogging_);
    connect(arlog_, &QCheckBox::toggled, this, &ProjectView::arlogChanged);
    arlogColumn->addWidget(arlog_);
    auto *arlogText = new QLabel(
        QStringLiteral("ARlog will generate a log folder that can be transferred from iOS device "
                       "to the Mac via AirDrop after ending an AR session."));
    arlogText->setWordWrap(true);
    arlogColumn->addWidget(arlogText);
    auto *orbiscopeRow = new QHBoxLayout;
    orbiscope_ = new QToolButton;
    orbiscope_->setAutoRaise(true);
    // The pixmap is drawn at 64 and shown at 32, and QIcon scales it down.
    orbiscope_->setIcon(QIcon(orbiscopePixmap(64)));
    orbiscope_->setIconSize(QSize(32, 32));
    orbiscope_->setToolTip(QStringLiteral("Orbiscope"));
    connect(orbiscope_, &QToolButton::clicked, this, [this] {
        launchOrbiscope(context_.desktop(),
                        noticeIn(window(), context_.desktop(), Handed::webPage));
    });
    orbiscopeRow->addWidget(orbiscope_, 0, Qt::AlignVCenter);
    orbiscopeRow->addWidget(
        new QLabel(QStringLiteral("Use Orbiscope App to analyze the log.\n\nFile > Import "
                                  "Session... and select log folder in Downloads.")),
        1, Qt::AlignVCenter);
    arlogColumn->addLayout(orbiscopeRow);
    column->addWidget(arlogGroup_);

    column->addWidget(divider());

    column->addWidget(titleLabel(QStringLiteral("Local Server"), title2PointSize));
    auto *urlRow = new QHBoxLayout;
    urlRow->addWidget(new QLabel(QStringLiteral("URL: ")), 0, Qt::AlignVCenter);
    url_ = new QLabel;
    // Plain text, so the URL is shown as it is and never read as markup.
    url_->setTextFormat(Qt::PlainText);
    url_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    urlRow->addWidget(url_, 0, Qt::AlignVCenter);
    urlRow->addStretch();
    column->addLayout(urlRow);

    auto *serverRow = new QHBoxLayout;
    fileServer_ = new QCheckBox(QStringLiteral("File Server"));
    fileServer_->setChecked(doServing_);
    connect(fileServer_, &QCheckBox::toggled, this, &ProjectView::fileServerChanged);
    running_ = new QCheckBox(QStringLiteral("is running"));
    running_->setChecked(isServing_);
    // Disabled: it only shows the state that fileServerChanged sets.
    running_->setEnabled(false);
    serverRow->addWidget(fileServer_, 0, Qt::AlignVCenter);
    serverRow->addWidget(running_, 0, Qt::AlignVCenter);
    serverRow->addStretch();
    column->addLayout(serverRow);
    column->addStretch();
    return block;
}

void ProjectView::refresh() {
    const std::pair<QLineEdit *, QString> fields[] = {
        {name_, project_->name()},
        {desc_, project_->desc()},
        {idPrefix_, project_->idPrefix()},
        {localPath_, project_->localPath()},
        {localServer_, project_->localServer()},
        {remoteServer_, project_->remoteServer()},
        {sourceControl_, project_->sourceControl()},
    };
    // Only what differs: the field being typed in keeps its cursor.
    for (const auto &[field, value] : fields)
        if (field->text() != value)
            field->setText(value);

    // Besides the field, the URL label and the QR code follow the server URL.
    const QString server = project_->localServer();
    url_->setText(server);
    const bool saved = !project_->localPath().isEmpty();
    hint_->setVisible(!saved);
    // A saved project whose server string has at least 6 characters gets a code; an empty or
    // shorter string clears it.
    const bool wantsCode = saved && server.size() >= 6;
    if (!wantsCode) {
        qr_->clear();
        qrText_.clear();
    } else if (server != qrText_ || qr_->pixmap().isNull()) {
        qrText_ = server;
        const QImage code = qrCodeImage(server);
        if (code.isNull())
            qr_->clear();
        else
            qr_->setPixmap(QPixmap::fromImage(code));
    }
    // Hidden both when no code is wanted and when making it failed.
    qr_->setVisible(wantsCode && !qr_->pixmap().isNull());
}

void ProjectView::revealProject() {
    const NodeList &roots = project_->nodes();
    // pathToReveal gets the first root node, or an empty pointer when the project has no nodes.
    showInFileManager(window(), context_.desktop(),
                      pathToReveal(*project_, roots.empty() ? NodePtr() : roots.front()));
}

void ProjectView::copyLocalServer() {
    context_.desktop().copyText(project_->localServer());
}

void ProjectView::autoConnectChanged(bool on) {
    isOn_ = on;
    // Turning it on always starts the link; turning it off stops it only while there is a session.
    if (on)
        context_.link.start();
    else if (context_.link.session())
        context_.link.stop();
}

void ProjectView::arlogChanged(bool on) {
    isLogging_ = on;
    context_.link.setARlog(on);
}

void ProjectView::fileServerChanged(bool on) {
    doServing_ = on;
    // "is running" follows the switch at once, whatever the server then does.
    isServing_ = on;
    {
        const QSignalBlocker block(running_);
        running_->setChecked(on);
    }
    // Starts or stops serving the project together with the switch, using the app's project
    // provider and renewals.
    serve(*project_, on, context_.selection.projectProvider(), context_.renewals);
}

void ProjectView::redrawPeers() {
    const QList<AppPeer> &list = peers_.list();
    redrawing_ = true;
    const QSignalBlocker block(peerList_);
    // Rows match when the ids agree in order: rows [a, b] for list [a, b] are kept, while list [a,
    // c] rebuilds every row.
    bool sameRows = peerList_->count() == list.size();
    for (int i = 0; sameRows && i < list.size(); ++i)
        sameRows = peerList_->item(i)->data(Qt::UserRole).toString() == list[i].id();
    // Rows are rebuilt only when devices came or went: redrawing after a flag changed must not
    // pull the rows from under a click in progress.
    if (!sameRows) {
        peerList_->clear();
        for (const AppPeer &p : list) {
            auto *item = new QListWidgetItem;
            item->setData(Qt::UserRole, p.id());
            peerList_->addItem(item);
        }
    }
    // Run before the selection is set below, so devices that became involved show as selected in
    // this same redraw.
    followInvolvement();
    const QColor pending = palette().color(QPalette::Disabled, QPalette::Text);
    for (int i = 0; i < list.size(); ++i) {
        QListWidgetItem *item = peerList_->item(i);
        const AppPeer &p = list[i];
        item->setText(p.peer.name);
        const bool accepted = AppPeerList::isAccepted(p.peer);
        item->setToolTip(accepted ? QString() : notAcceptedHelp);
        item->setForeground(accepted ? QBrush() : QBrush(pending));
        // Selection comes from multiSelection_, under the blocker and redrawing_, so
        // listSelectionChanged does not read it back as the user's.
        item->setSelected(multiSelection_.contains(p.id()));
    }
    redrawing_ = false;
    // The ARlog controls show only while some peer is listed by arlogPeers().
    arlogGroup_->setVisible(!peers_.arlogPeers().isEmpty());
}

void ProjectView::followInvolvement() {
    QSet<QString> involved;
    for (const AppPeer &p : peers_.list()) {
        if (p.involved)
            involved.insert(p.id());
    }
    // For example, shown {a, b} and now involved {b, c} give gained {c} and lost {a}, so c joins
    // the selection and a leaves it.
    QSet<QString> gained = involved, lost = involvedShown_;
    gained.subtract(involvedShown_);
    lost.subtract(involved);
    // A device waiting for the user's confirmation is selected before it is involved: it stays.
    lost.subtract(toConfirm_);
    multiSelection_.unite(gained).subtract(lost);
    involvedShown_ = std::move(involved);
}

void ProjectView::listSelectionChanged() {
    if (redrawing_)
        return;
    // The selection is read from the list's items, by the ids stored in their UserRole data.
    QSet<QString> selected;
    for (const QListWidgetItem *item : peerList_->selectedItems())
        selected.insert(item->data(Qt::UserRole).toString());
    // Only ids new to the selection are checked, so a device already selected is not asked about
    // again.
    for (const QString &id : selected) {
        if (multiSelection_.contains(id))
            continue;
        const int i = peers_.indexOfPeer(id);
        if (i >= 0 && !AppPeerList::isAccepted(peers_.list()[i].peer))
            toConfirm_.insert(id);
    }
    // Drops devices deselected again before the timer fired, so no dialog asks about them.
    toConfirm_.intersect(selected);
    multiSelection_ = selected;
    selectionTimer_->start();
}

bool ProjectView::confirmAccept(const AppPeer &peer) {
    // When the context supplies confirmDevice, it decides instead of the dialog.
    if (context_.confirmDevice)
        return context_.confirmDevice(peer);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Accept this device?"),
                    QStringLiteral("Accept the device \u201c%1\u201d?").arg(peer.peer.name),
                    QMessageBox::Yes | QMessageBox::No, this);
    // The name comes from the network: never let it format the dialog.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(
        QStringLiteral("Once accepted, it receives the actions this project sends and may send "
                       "snapshots back. Accept it only if this is the identity (certificate "
                       "fingerprint) your device shows:\n\n%1")
            .arg(peer.peer.identity));
    // No is the default, so pressing Enter declines the device.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void ProjectView::peerSelectionChanged() {
    selectionTimer_->stop();
    // Taken out and emptied first, so selections made while a dialog is open collect in a fresh
    // set for the next run.
    const QSet<QString> asking = std::exchange(toConfirm_, {});
    for (const QString &id : asking) {
        const int i = peers_.indexOfPeer(id);
        // Devices that left the list or the selection since the timer started are skipped.
        if (i < 0 || !multiSelection_.contains(id))
            continue;
        // A copy, since the modal dialog runs the event loop and the list may change meanwhile.
        const AppPeer peer = peers_.list()[i];
        if (AppPeerList::isAccepted(peer.peer))
            continue;
        // Without an identity there is no fingerprint to show, so the device falls through to
        // removal from the selection.
        if (peer.peer.identity.isEmpty()) {
            say(QStringLiteral("Peer link: %1 has no certificate to accept")
                    .arg(printable(peer.peer.name)));
        } else if (confirmAccept(peer)) {
            // Accepted and saved: it stays selected and is involved below.
            if (peers_.accept(id))
                continue;
            // A failed save falls through and takes the device out of the selection like a
            // refusal.
            QMessageBox::warning(this, QStringLiteral("Device not accepted"),
                                 QStringLiteral("The accepted devices could not be saved, so this "
                                                "device stays unaccepted. The log says why."));
        }
        // Declined: out of the selection, without running this handler again.
        multiSelection_.remove(id);
        redrawing_ = true;
        const QSignalBlocker block(peerList_);
        for (int row = 0; row < peerList_->count(); ++row)
            if (peerList_->item(row)->data(Qt::UserRole).toString() == id)
                peerList_->item(row)->setSelected(false);
        redrawing_ = false;
    }
    // Hands on the final selection, with refused devices and those lacking an identity already
    // removed.
    peers_.involve(multiSelection_);
}

} // namespace vv
