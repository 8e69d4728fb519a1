#pragma once
// A desktop service that records what the application hands to other programs, so tests see the
// calls without starting a browser or an editor. Tests hand it where the application hands its
// context's desktop service.

#include "platform/desktop/DesktopService.h"

#include <QStringList>
#include <QUrl>
#include <optional>
#include <vector>

namespace vv::test {

class FakeDesktop : public desktop::DesktopService {
public:
    std::vector<QUrl> opened;
    QStringList revealed;
    QStringList launched;
    QString installedLocation; // what findApplication answers
    QStringList lookedUp;
    QStringList copied; // what went to the clipboard, in order
    bool launchSucceeds = true;
    bool openSucceeds = true; // false: no application handles the address
    // Whether a file manager shows what revealFile is given. Unset: the desktop has not answered
    // yet; the answers wait in pendingReveals until answerReveals().
    std::optional<bool> revealSucceeds = true;
    std::vector<desktop::Taken> pendingReveals;

    void openUrl(const QUrl &url, desktop::Taken taken) override {
        opened.push_back(url);
        taken(openSucceeds);
    }
    void revealFile(const QString &path, desktop::Taken taken) override {
        revealed << path;
        if (revealSucceeds)
            taken(*revealSucceeds);
        else
            pendingReveals.push_back(std::move(taken));
    }
    // The desktop answers the reveals it held back.
    void answerReveals(bool shown) {
        std::vector<desktop::Taken> answers;
        answers.swap(pendingReveals);
        for (desktop::Taken &taken : answers)
            taken(shown);
    }
    QString findApplication(const QString &name) override {
        lookedUp << name;
        return installedLocation;
    }
    bool launchApplication(const QString &location) override {
        launched << location;
        return launchSucceeds;
    }
    void copyText(const QString &text) override { copied << text; }
};

} // namespace vv::test
