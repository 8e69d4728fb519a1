/*
 * Tool bar extension button icons come back as icons whose engine asks the base style for the real
 * icon only at the first paint, pixmap or size query. Every other standard icon passes straight to
 * QProxyStyle. The engine holds the style and widget under QPointer and the option by value, and
 * keeps the answer once it has one.
 */
#include "app/ui/DeferredIconStyle.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <optional>

namespace vv {
namespace {

// Asks the style for the icon the first time anything wants to know more of it than that it
// exists.
class DeferredIconEngine : public QIconEngine {
public:
    DeferredIconEngine(const QStyle *style, QStyle::StandardPixmap which,
                       const QStyleOption *option, const QWidget *widget)
        : style_(style), which_(which), widget_(widget) {
        // The option says which way the arrow points (the layout direction): kept as it is now.
        if (option)
            option_ = *option;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
               QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    // A clone copies the icon already fetched, if there is one, so a copy made after the first
    // query does not ask the style again.
    QIconEngine *clone() const override { return new DeferredIconEngine(*this); }
    QString key() const override { return QStringLiteral("vv.deferred"); }

private:
    // Fetched once: later calls return the kept icon even if the style changes. With the style
    // gone, a null QIcon is kept, and every query answers as for a null icon.
    const QIcon &icon() {
        if (!icon_) {
            const QStyle *style = style_ ? style_.data() : nullptr;
            icon_ = style ? style->standardIcon(which_, option_ ? &*option_ : nullptr, widget_)
                          : QIcon();
        }
        return *icon_;
    }

    QPointer<const QStyle> style_;
    QStyle::StandardPixmap which_;
    std::optional<QStyleOption> option_;
    QPointer<const QWidget> widget_;
    std::optional<QIcon> icon_;
};

} // namespace

QIcon DeferredIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                      const QWidget *widget) const {
    if (standardIcon != SP_ToolBarHorizontalExtensionButton &&
        standardIcon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    // baseStyle(), not this proxy: were the engine to ask this style, standardIcon would hand back
    // another deferred icon, and painting it would defer again without end.
    return QIcon(new DeferredIconEngine(baseStyle(), standardIcon, option, widget));
}

} // namespace vv
