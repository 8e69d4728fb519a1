#pragma once
// A centred heading with a line of explanation, for a window that has nothing to show yet.
// Main thread only.

#include <QWidget>

namespace vv {

class EmptyStatePane : public QWidget {
    Q_OBJECT
public:
    EmptyStatePane(const QString &heading, const QString &text, QWidget *parent = nullptr);
};

} // namespace vv
