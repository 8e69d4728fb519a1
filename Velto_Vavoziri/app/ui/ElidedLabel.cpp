/*
 * Draws its text on one line, cut to the contents width in the chosen elide mode, and keeps the
 * whole text in text(). It lowers the minimum width so that layouts may shrink it to a few
 * letters.
 */
#include "app/ui/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace vv {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget *parent) : QLabel(parent), mode_(mode) {
    // Plain text only, so outside texts show any markup characters as they are, and elidedText
    // measures what is drawn.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize whole = QLabel::minimumSizeHint();
    const int least = fontMetrics().horizontalAdvance(QStringLiteral("Mm…")) +
                      contentsMargins().left() + contentsMargins().right();
    return {std::min(whole.width(), least), whole.height()};
}

void ElidedLabel::paintEvent(QPaintEvent *) {
    const QRect room = contentsRect();
    const QString whole = text();
    const QString shown = fontMetrics().elidedText(whole, mode_, room.width());
    // While the text is cut, the tool tip holds it whole.
    if (const QString tip = shown == whole ? QString() : whole; toolTip() != tip)
        setToolTip(tip);
    QPainter painter(this);
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shown, foregroundRole());
}

} // namespace vv
