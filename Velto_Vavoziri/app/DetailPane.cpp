/*
 * Keeps a stacked widget that holds a fixed italic placeholder label and at most one content pane.
 * showContent and showNothing both drop the previous pane first, so the stack never holds more
 * than those two widgets.
 */
#include "app/DetailPane.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vv {

DetailPane::DetailPane(QWidget *parent) : QWidget(parent) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget;
    outer->addWidget(stack_);
    placeholder_ = new QLabel(QStringLiteral("nothing selected"));
    placeholder_->setAlignment(Qt::AlignCenter);
    QFont font = placeholder_->font();
    font.setItalic(true);
    font.setBold(false);
    placeholder_->setFont(font);
    stack_->addWidget(placeholder_);
}

void DetailPane::dropContent() {
    if (content_) {
        stack_->removeWidget(content_);
        // removeWidget only takes the pane off the stack. deleteLater frees it once control
        // returns to the event loop, so a caller still inside one of its handlers is not cut off.
        content_->deleteLater();
    }
    content_ = nullptr;
}

void DetailPane::showContent(QWidget *content) {
    dropContent();
    content_ = content;
    stack_->addWidget(content);
    stack_->setCurrentWidget(content);
}

void DetailPane::showNothing() {
    dropContent();
    stack_->setCurrentWidget(placeholder_);
}

// Answers the placeholder's text even while a content pane is shown in front of it.
QString DetailPane::text() const {
    return placeholder_->text();
}

} // namespace vv
