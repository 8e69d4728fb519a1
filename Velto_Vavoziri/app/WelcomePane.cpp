/*
 * Builds a centred column holding the bold application name, a 240-pixel divider and the two
 * project buttons, kept in the middle by stretches above and below. A click on either button is
 * passed on as the pane's signal, so the window embedding the pane decides how a project is
 * created or opened.
 */
#include "app/WelcomePane.h"

#include "app/ui/Controls.h"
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

    auto *title = boldLabel(QStringLiteral("Velto Vavoziri"));
    title->setAlignment(Qt::AlignCenter);
    stack->addWidget(title, 0, Qt::AlignHCenter);

    QFrame *line = divider();
    line->setFixedWidth(240);
    stack->addWidget(line, 0, Qt::AlignHCenter);

    create_ = new QPushButton(icon(QStringLiteral("plus")), QStringLiteral("Create Project"));
    open_ = new QPushButton(icon(QStringLiteral("doc")), QStringLiteral("Open Project"));
    for (QPushButton *button : {create_, open_}) {
        // Neither button becomes the default that Enter presses when the pane sits inside a
        // dialog.
        button->setAutoDefault(false);
        stack->addWidget(button, 0, Qt::AlignHCenter);
    }
    connect(create_, &QPushButton::clicked, this, &WelcomePane::createProjectRequested);
    connect(open_, &QPushButton::clicked, this, &WelcomePane::openProjectRequested);
}

} // namespace vv
