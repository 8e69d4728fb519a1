#pragma once
// What the code view shows for a node without text, chosen by the node's kind: a hint for an
// action that has no name yet, the picture (read off the main thread, scaled to the pane), the 3D
// model preview, or a folder's buttons. Other nodes show nothing here.
//
// The control shown has the object name "nodeContent".
//
// Threads: main thread only; the picture is read on the pool.

#include "workspace/Project.h"
#include "workspace/ProjectNode.h"

#include <QImage>
#include <QWidget>
#include <cstdint>

class QLabel;
class QVBoxLayout;

namespace vv {

class AppContext;

class NodeContentPane : public QWidget {
    Q_OBJECT

public:
    NodeContentPane(AppContext &context, ProjectPtr project, QWidget *parent = nullptr);

    // What suits the node; nothing for a node with text or none.
    void setNode(const NodePtr &node);
    // A picture still being read is dropped when it arrives.
    void stop();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeContent(const QString &type);
    QWidget *makeHint();
    QWidget *makePicture();
    QWidget *makeFolderButtons(const QString &type);
    void imageLoaded(const QImage &image);
    void scaleImage();

    AppContext &context_;
    ProjectPtr project_;
    NodePtr node_;
    QVBoxLayout *layout_ = nullptr;
    QWidget *content_ = nullptr;
    QLabel *imageLabel_ = nullptr;
    QImage image_;
    std::uint64_t imageTicket_ = 0;
};

} // namespace vv
