#include "app/DetailPane.h"

#include "app/ui/Icons.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace vv {

DetailPane::DetailPane(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    icon_ = new QLabel;
    icon_->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon_);
    label_ = new QLabel;
    label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(label_);
    note_ = new QLabel;
    note_->setAlignment(Qt::AlignCenter);
    note_->setWordWrap(true);
    note_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(note_);
    layout->addStretch();
    showNode(nullptr);
}

void DetailPane::showNode(const NodePtr &node) {
    QFont font = label_->font();
    symbol_ = node ? node->iconName() : QString();
    drawIcon();
    if (!node) {
        icon_->hide();
        font.setItalic(true);
        font.setBold(false);
        label_->setFont(font);
        label_->setText(QStringLiteral("nothing selected"));
        note_->hide();
        return;
    }
    icon_->show();
    font.setItalic(false);
    font.setBold(true);
    label_->setFont(font);
    label_->setText(node->name());
    // The code view and the project settings come with a later build; say so rather than show an
    // empty editor that looks broken.
    note_->setText(node->isType(NodeType::project)
                       ? QStringLiteral("Project settings are not part of this build yet.")
                       : QStringLiteral("The code view is not part of this build yet."));
    note_->show();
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
