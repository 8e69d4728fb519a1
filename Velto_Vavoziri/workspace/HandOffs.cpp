#include "workspace/HandOffs.h"

#include "platform/desktop/DesktopService.h"
#include "platform/log/Say.h"
#include "platform/settings/Settings.h"

#include <QUrl>

namespace vv {

void openInBrowser(const QString &address) {
    if (address.size() < 6)
        return;
    const QUrl url(address, QUrl::StrictMode);
    // Only web pages: a "file:" or custom-scheme address from a document would start whatever
    // program the desktop associates with it.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != u"http" && url.scheme() != u"https"))
        return;
    desktop::desktopService().openUrl(url);
}

void launchOrbiscope() {
    desktop::DesktopService &desktop = desktop::desktopService();
    const QString name = settings::stringValue(settings::orbiscopeApplication);
    const QString location = desktop.findApplication(name);
    if (!location.isEmpty()) {
        if (desktop.launchApplication(location))
            return;
        say(QStringLiteral("could not start ") + location);
    }
    openInBrowser(settings::stringValue(settings::orbiscopeDownloadURL));
}

} // namespace vv
