#include "app/DetailPane.h"

#include "app/ui/Icons.h"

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
    if (!node) {
        icon_->clear();
        icon_->hide();
        font.setItalic(true);
        font.setBold(false);
        label_->setFont(font);
        label_->setText(QStringLiteral("nothing selected"));
        note_->hide();
        return;
    }
    icon_->setPixmap(icon(node->iconName()).pixmap(48, 48));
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

QString DetailPane::text() const {
    return label_->text();
}

} // namespace vv
