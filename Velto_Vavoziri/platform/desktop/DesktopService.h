#pragma once
// What the application asks of the desktop when it hands something to another program: open an
// address with its default handler (browser, the editor that registered "vscode:", the default
// application of a file), show a file in the file manager, find and start an installed
// application, put text on the clipboard. Everything goes through one service, which the
// application context owns and hands to whoever needs it, so tests give their own and watch the
// calls instead of starting programs or sharing the display's clipboard.
//
// Threads: main thread only.

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace vv::desktop {

// Learns once whether a program took what was handed to the desktop.
using Taken = std::function<void(bool taken)>;

class DesktopService {
public:
    virtual ~DesktopService() = default;
    // Opens the address with the desktop's default handler (browser, the editor that registered
    // "vscode:", the default application of a file). The desktop answers in its own time: `taken`
    // learns whether a program took it, later or before openUrl returns.
    virtual void openUrl(const QUrl &url, Taken taken) = 0;
    // Shows the file or folder selected in a file manager window. The desktop answers in its own
    // time: `taken` learns whether a file manager (or the folder's default application) took it,
    // later or before revealFile returns.
    virtual void revealFile(const QString &path, Taken taken) = 0;
    // Where an application is installed: the absolute path of an executable on PATH named
    // `name`, or of a desktop entry "<name>.desktop" in the applications folders; empty when it
    // is not installed.
    virtual QString findApplication(const QString &name) = 0;
    // Starts the application found by findApplication, detached, without arguments. False when
    // it could not be started.
    virtual bool launchApplication(const QString &location) = 0;
    // Puts the text on the clipboard, in place of what it held.
    virtual void copyText(const QString &text) = 0;
};

// The desktop's own service.
std::unique_ptr<DesktopService> systemDesktop();

} // namespace vv::desktop
