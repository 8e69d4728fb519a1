/*
 * Lays out a bold heading over a wrapped line of text in the placeholder colour, both centred,
 * with a stretch above and below so the pair sits in the middle of the pane.
 */
#include "app/EmptyStatePane.h"

#include "app/ui/Controls.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vv {

EmptyStatePane::EmptyStatePane(const QString &heading, const QString &text, QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(8);
    layout->addStretch();
    auto *title = boldLabel(heading, 1.2);
    title->setAlignment(Qt::AlignCenter);
    // The object names let the two labels be found by name.
    title->setObjectName(QStringLiteral("heading"));
    layout->addWidget(title);
    auto *body = new QLabel(text);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    body->setObjectName(QStringLiteral("text"));
    body->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(body);
    layout->addStretch();
}

} // namespace vv
