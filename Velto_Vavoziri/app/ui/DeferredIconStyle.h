#pragma once
// The application's style: the platform's own, but the icon of a tool bar's extension button (the
// button that shows the actions a narrow window has no room for) is read when it is first painted.
// Every tool bar makes that button, and the style reads its icon from an image file; the first
// image read of the process loads every image format plugin, with the libraries behind them, to
// ask each whether it reads the file: about a tenth of the start-up's CPU, before the first window
// could show, for a button that is seldom seen.
//
// Threads: main thread only.

#include <QProxyStyle>

namespace vv {

class DeferredIconStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

} // namespace vv
