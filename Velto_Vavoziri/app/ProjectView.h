#pragma once
// The pane of the project node: the project's descriptive fields, where it lives and under which
// URL the local file server offers it (with a QR code of that URL for the device camera), the
// switches of the device link (auto-connect, the devices to involve, ARlog) and of the file server.
//
// The switch positions and the peer selection are the pane's own: they start from the creator's
// values and afterwards move only through the pane's controls, not with changes made elsewhere,
// save one: a device involved or uninvolved elsewhere (the first accepted device met, another
// project window) is selected or deselected here too, so the pane shows which devices sends reach
// and the user's next choice does not undo it. Text fields write the project on every keystroke.
//
// Pairing: selecting a device the user never accepted asks for confirmation first (its name and
// certificate fingerprint, or the context's confirmDevice); declining leaves it unselected and
// uninvolved. The link and its peer list are the application context's.
//
// Threads: main thread only.

#include "peerlink/AppPeer.h"
#include "workspace/Project.h"

#include <QImage>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;
class QToolButton;

namespace vv {

class AppContext;
class AppPeerList;

class ProjectView : public QWidget {
    Q_OBJECT
public:
    // The context outlives the pane.
    ProjectView(AppContext &context, ProjectPtr project, bool isOn, bool isLogging, bool doServing,
                bool isServing, QSet<QString> multiSelection, QWidget *parent = nullptr);
    ~ProjectView() override;

    const ProjectPtr &project() const { return project_; }
    bool isOn() const { return isOn_; }
    bool isLogging() const { return isLogging_; }
    bool doServing() const { return doServing_; }
    bool isServing() const { return isServing_; }
    const QSet<QString> &multiSelection() const { return multiSelection_; }

    // The handlers, each run when its control changes.
    void revealProject();
    void copyLocalServer();
    void autoConnectChanged(bool on);
    // Confirms the devices newly selected that were never accepted (a declined one leaves the
    // selection), then involves exactly the selected devices. Runs just after the selection
    // changed, outside the list's own mouse handling, as the confirmation is modal.
    void peerSelectionChanged();
    void arlogChanged(bool on);
    void fileServerChanged(bool on);

    // Reads the project's fields, path, URL and QR code again (also done on every change the
    // project announces).
    void refresh();

    QLineEdit *nameField() const { return name_; }
    QLineEdit *descField() const { return desc_; }
    QLineEdit *idPrefixField() const { return idPrefix_; }
    QLineEdit *localPathField() const { return localPath_; }
    QLineEdit *localServerField() const { return localServer_; }
    QLineEdit *remoteServerField() const { return remoteServer_; }
    QLineEdit *sourceControlField() const { return sourceControl_; }
    QToolButton *revealButton() const { return reveal_; }
    QToolButton *copyButton() const { return copy_; }
    // "Hint: Save project in folder before creating content!", shown while there is no folder.
    QLabel *hintLabel() const { return hint_; }
    // The QR code of the local server URL, shown for a saved project with a URL of 6 or more
    // characters.
    QLabel *qrLabel() const { return qr_; }
    QCheckBox *autoConnectSwitch() const { return autoConnect_; }
    // One row per listed device, in list order; the row's Qt::UserRole is the device id.
    QListWidget *peerList() const { return peerList_; }
    // The ARlog switch, its texts and the log app's button; shown while a device can record.
    QWidget *arlogGroup() const { return arlogGroup_; }
    QCheckBox *arlogSwitch() const { return arlog_; }
    QToolButton *orbiscopeButton() const { return orbiscope_; }
    QLabel *urlLabel() const { return url_; }
    QCheckBox *fileServerSwitch() const { return fileServer_; }
    QCheckBox *runningSwitch() const { return running_; }

private:
    QWidget *makeSettingsBlock();
    QWidget *makeDeviceBlock();
    QLineEdit *addField(QFormLayout *form, const QString &label, const QString &placeholder,
                        const QString &help, void (Project::*setter)(const QString &));
    void redrawPeers();
    // Takes the changes of the involved flags made since the last drawing into the selection.
    void followInvolvement();
    void listSelectionChanged();
    bool confirmAccept(const AppPeer &peer);

    AppContext &context_;
    ProjectPtr project_;
    AppPeerList &peers_;
    bool isOn_;
    bool isLogging_;
    bool doServing_;
    bool isServing_;
    QSet<QString> multiSelection_;
    // Selected devices not accepted yet, waiting for the confirmation.
    QSet<QString> toConfirm_;
    // The devices involved when the rows were last drawn, to tell the changes made elsewhere.
    QSet<QString> involvedShown_;
    bool redrawing_ = false;
    QString qrText_; // the URL the QR label shows, to draw it once per URL
    QTimer *selectionTimer_ = nullptr;

    QLineEdit *name_ = nullptr;
    QLineEdit *desc_ = nullptr;
    QLineEdit *idPrefix_ = nullptr;
    QLineEdit *localPath_ = nullptr;
    QLineEdit *localServer_ = nullptr;
    QLineEdit *remoteServer_ = nullptr;
    QLineEdit *sourceControl_ = nullptr;
    QToolButton *reveal_ = nullptr;
    QToolButton *copy_ = nullptr;
    QLabel *hint_ = nullptr;
    QLabel *qr_ = nullptr;
    QCheckBox *autoConnect_ = nullptr;
    QListWidget *peerList_ = nullptr;
    QWidget *arlogGroup_ = nullptr;
    QCheckBox *arlog_ = nullptr;
    QToolButton *orbiscope_ = nullptr;
    QLabel *url_ = nullptr;
    QCheckBox *fileServer_ = nullptr;
    QCheckBox *running_ = nullptr;
};

} // namespace vv
