#include "app/DetailPane.h"

#include "app/ui/Icons.h"

#include <QEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vv {

DetailPane::DetailPane(QWidget *parent) : QWidget(parent) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget;
    outer->addWidget(stack_);
    placeholder_ = new QWidget;
    stack_->addWidget(placeholder_);
    auto *layout = new QVBoxLayout(placeholder_);
    layout->addStretch();
    icon_ = new QLabel;
    icon_->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon_);
    label_ = new QLabel;
    label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(label_);
    layout->addStretch();
    showNode(nullptr);
}

void DetailPane::dropContent() {
    if (content_) {
        stack_->removeWidget(content_);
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

void DetailPane::showNode(const NodePtr &node) {
    dropContent();
    stack_->setCurrentWidget(placeholder_);
    QFont font = label_->font();
    symbol_ = node ? node->iconName() : QString();
    drawIcon();
    if (!node) {
        icon_->hide();
        font.setItalic(true);
        font.setBold(false);
        label_->setFont(font);
        label_->setText(QStringLiteral("nothing selected"));
        return;
    }
    icon_->show();
    font.setItalic(false);
    font.setBold(true);
    label_->setFont(font);
    label_->setText(node->name());
}

void DetailPane::drawIcon() {
    if (symbol_.isEmpty())
        icon_->clear();
    else
        icon_->setPixmap(icon(symbol_).pixmap(48, 48, QIcon::Normal));
}

void DetailPane::changeEvent(QEvent *event) {
    // A pixmap keeps the colours it was drawn in; draw it again for the new appearance.
    if (event->type() == QEvent::PaletteChange)
        drawIcon();
    QWidget::changeEvent(event);
}

QString DetailPane::text() const {
    return label_->text();
}

} // namespace vv
