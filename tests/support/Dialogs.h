#pragma once
// Answers to the dialogs a window asks with: file dialogs and questions run their own event loop,
// so the answer has to be queued before the click that opens them. GUI tests only.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace vv::test {

// Acts on the next modal dialog as soon as it shows.
inline void answerNextDialog(std::function<void(QWidget *)> answer) {
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            answer(dialog);
        }
    });
    poll->start();
}

} // namespace vv::test
