/*
 * Fills the pane beside the project tree with what suits the selected node. An action gets a hint,
 * a picture is loaded on the pool and scaled to the pane, a model gets a 3D view, and folders get
 * buttons. Nodes that carry JSON get no content. imageTicket_ increments on each setNode and stop,
 * so a picture load started for an earlier node is ignored when it finishes. The layout keeps a
 * trailing stretch that pushes content to the top, except for a model, which takes all the room.
 */
#include "app/NodeContentPane.h"

#include "app/AppContext.h"
#include "app/ui/Controls.h"
#include "app/ui/HandOff.h"
#include "app/ui/Icons.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/paths/Paths.h"
#include "scene/ModelView.h"
#include "workspace/HandOffs.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vv {

NodeContentPane::NodeContentPane(AppContext &context, ProjectPtr project, QWidget *parent)
    : QWidget(parent), context_(context), project_(std::move(project)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(12, 12, 12, 12);
    layout_->addStretch(1);
}

void NodeContentPane::stop() {
    // Only invalidates a pending picture load; the content shown stays.
    ++imageTicket_;
}

void NodeContentPane::setNode(const NodePtr &node) {
    node_ = node;
    ++imageTicket_;
    image_ = QImage();
    // The label belongs to the old content, which is deleted later; clearing the pointer keeps
    // imageLoaded and scaleImage from touching it.
    imageLabel_ = nullptr;
    if (content_) {
        layout_->removeWidget(content_);
        // Gone from the pane's children by name at once, though deleted later.
        content_->setObjectName(QString());
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    if (!node_ || node_->json())
        return;
    const QString type = node_->type();
    content_ = makeContent(type);
    // The model preview fills the pane; everything else sits at its top.
    const bool fills = type == QLatin1String("Model");
    // The stretch added in the constructor is always the last item, because content is inserted at
    // index 0. Example: with old content removed the layout holds one item, so index 0 is the
    // stretch.
    layout_->setStretch(layout_->count() - 1, fills ? 0 : 1);
    if (content_)
        layout_->insertWidget(0, named(content_, "nodeContent"), fills ? 1 : 0);
}

QWidget *NodeContentPane::makeContent(const QString &type) {
    if (type == QLatin1String("Action"))
        return makeHint();
    if (type == QLatin1String("Image"))
        return makePicture();
    if (type == QLatin1String("Model")) {
        // An empty URL, with or without a project, is reported as a label instead of an empty
        // view.
        const QUrl url = project_ ? project_->url(node_) : QUrl();
        if (url.isEmpty())
            return new QLabel(QStringLiteral("This model has no file in the project."));
        return new ModelView(context_.models, url);
    }
    // Checked after the named types, so a folder with one of those types gets their content; other
    // non-folder types show nothing.
    if (node_->isFolder())
        return makeFolderButtons(type);
    return nullptr;
}

QWidget *NodeContentPane::makeHint() {
    auto *hint = new QLabel(QStringLiteral("Hint: set name."));
    QFont font = hint->font();
    font.setPointSize(20);
    font.setItalic(true);
    hint->setFont(font);
    hint->setStyleSheet(QStringLiteral("color: red;"));
    return hint;
}

QWidget *NodeContentPane::makePicture() {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *busy = new QProgressBar;
    // A range of 0 to 0 makes the bar an indefinite busy indicator.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumWidth(200);
    layout->addWidget(busy);
    imageLabel_ = new QLabel;
    // The ignored horizontal policy lets the pane narrow below the picture's width; scaleImage
    // then fits the picture again.
    imageLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    imageLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    imageLabel_->setAutoFillBackground(true);
    QPalette white = imageLabel_->palette();
    white.setColor(QPalette::Window, Qt::white);
    imageLabel_->setPalette(white);
    imageLabel_->hide();
    layout->addWidget(imageLabel_);

    const QString path = project_ ? project_->filePath(node_) : QString();
    // The ticket and the path are taken on the main thread; the pool work touches neither the pane
    // nor its members.
    const std::uint64_t ticket = imageTicket_;
    QPointer<NodeContentPane> self(this);
    background([self, path, ticket] {
        QImage image;
        if (!path.isEmpty()) {
            // The kind the file's name gives: probing every image plugin on a file that is no
            // picture costs more than the picture itself.
            QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
            reader.setAutoDetectImageFormat(false);
            // Applies the orientation stored in the file's metadata, so rotated photos appear
            // upright.
            reader.setAutoTransform(true);
            image = reader.read();
        }
        onMain([self, image, ticket] {
            // Dropped when the pane is gone or another node was set or stop was called since.
            if (self && self->imageTicket_ == ticket)
                self->imageLoaded(image);
        });
    });
    return box;
}

QWidget *NodeContentPane::makeFolderButtons(const QString &type) {
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *reveal =
        new QPushButton(icon(QStringLiteral("folder")), QStringLiteral("Open in File Manager"));
    connect(reveal, &QPushButton::clicked, this, [this] {
        // Checked at click time, since the node can change while the buttons exist.
        if (project_ && node_)
            showInFileManager(window(), context_.desktop(), pathToReveal(*project_, node_));
    });
    layout->addWidget(reveal);
    if (type == QLatin1String("Models")) {
        auto *clear =
            new QPushButton(icon(QStringLiteral("clear")), QStringLiteral("Clear Temp Directory"));
        connect(clear, &QPushButton::clicked, this, [] { paths::emptyTemporaryFolder(); });
        layout->addWidget(clear);
    }
    layout->addStretch(1);
    return box;
}

void NodeContentPane::imageLoaded(const QImage &image) {
    // A picture that does not load leaves the progress indicator in place.
    if (image.isNull() || !imageLabel_)
        return;
    image_ = image;
    // imageLabel_ is set only while content_ is the picture box, so the bar found here is that
    // box's.
    if (auto *busy = content_->findChild<QProgressBar *>())
        busy->hide();
    imageLabel_->show();
    scaleImage();
}

void NodeContentPane::scaleImage() {
    if (!imageLabel_ || image_.isNull())
        return;
    // 24 is the pane's left and right margins; height is capped at 400. Example: a 524-wide pane
    // and a 1000×500 picture give room 500×400 and a size of 500×250. With a pixel ratio of 2, the
    // pixmap is 1000×500 pixels.
    const QSize room(std::max(1, width() - 24), 400);
    const QSize size = image_.size().scaled(room, Qt::KeepAspectRatio);
    QPixmap pixmap = QPixmap::fromImage(
        image_.scaled(size * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    imageLabel_->setPixmap(pixmap);
    // As wide as the picture at most, and never a reason for the pane to stay wide: the picture
    // is scaled again when the pane narrows.
    imageLabel_->setFixedHeight(size.height());
    imageLabel_->setMaximumWidth(size.width());
}

void NodeContentPane::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Rescales at every resize, so the picture follows the pane's width both ways.
    scaleImage();
}

} // namespace vv
