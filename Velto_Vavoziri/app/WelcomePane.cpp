#include "app/WelcomePane.h"

#include "app/ui/Icons.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vv {

WelcomePane::WelcomePane(QWidget *parent) : QWidget(parent) {
    auto *outer = new QVBoxLayout(this);
    outer->addStretch();
    auto *stack = new QVBoxLayout;
    stack->setSpacing(20);
    outer->addLayout(stack);
    outer->addStretch();

    auto *title = new QLabel(QStringLiteral("Velto Vavoziri"));
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    stack->addWidget(title, 0, Qt::AlignHCenter);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    divider->setFixedWidth(240);
    stack->addWidget(divider, 0, Qt::AlignHCenter);

    create_ = new QPushButton(icon(QStringLiteral("plus")), QStringLiteral("Create Project"));
    open_ = new QPushButton(icon(QStringLiteral("doc")), QStringLiteral("Open Project"));
    for (QPushButton *button : {create_, open_}) {
        button->setAutoDefault(false);
        stack->addWidget(button, 0, Qt::AlignHCenter);
    }
    connect(create_, &QPushButton::clicked, this, &WelcomePane::createProjectRequested);
    connect(open_, &QPushButton::clicked, this, &WelcomePane::openProjectRequested);
}

} // namespace vv
