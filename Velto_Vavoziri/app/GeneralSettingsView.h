#pragma once
// The "General" tab of the settings window: what a project window starts when its tree first
// shows, and the certificate authority's certificate of the local server. Main thread only.

#include <QWidget>

class QCheckBox;
class QToolButton;

namespace vv {

namespace desktop {
class DesktopService;
}

class GeneralSettingsView : public QWidget {
    Q_OBJECT
public:
    // The certificates folder is shown through `desktop`, which outlives the view.
    explicit GeneralSettingsView(desktop::DesktopService &desktop, QWidget *parent = nullptr);

    // The file the reveal button shows: "veltoCA.crt" in the TLS folder.
    static QString certificateFile();

    QCheckBox *autoConnectToggle() const { return autoConnect_; }
    QCheckBox *autoServeToggle() const { return autoServe_; }
    QCheckBox *useTLSToggle() const { return useTLS_; }
    QToolButton *revealButton() const { return reveal_; }

    // Shows the stored values (also called whenever the tab comes on screen).
    void reload();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCheckBox *addToggle(const QString &title, const char *key);

    QCheckBox *autoConnect_ = nullptr;
    QCheckBox *autoServe_ = nullptr;
    QCheckBox *useTLS_ = nullptr;
    QToolButton *reveal_ = nullptr;
};

} // namespace vv
