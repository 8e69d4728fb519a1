#pragma once
// A one-line label for texts that come from outside (item ids, file names, addresses): when the
// pane is narrower than the text, the text is shortened with "…" and shown whole in the tool tip
// (which is the label's alone), so a long text never makes the window wider. text() stays the
// whole text.
//
// Threads: main thread only.

#include <QLabel>

namespace vv {

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget *parent = nullptr);

    // As narrow as a few letters and the "…"; as tall as a line.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::TextElideMode mode_;
};

} // namespace vv
