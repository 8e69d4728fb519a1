#include "platform/markdown/MarkdownDocument.h"

#include "platform/dispatch/Dispatch.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextDocument>
#include <QThread>
#include <limits>
#include <utility>

namespace vv::markdown {

void applyLook(QTextDocument &document, const DocumentLook &look) {
    const QFont font = look.theme->baseFont(look.font);
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(look.theme->styleSheet(font, look.colours));
    document.setBaseUrl(look.base);
    // A copy of the document (QTextDocument::print makes one) does not take the base over, but
    // resolves relative pictures against the document's address: both are the base.
    document.setMetaInformation(QTextDocument::DocumentUrl, look.base.toString());
}

std::unique_ptr<QTextDocument> makeDocument(const QString &html, const DocumentLook &look) {
    auto document = std::make_unique<QTextDocument>();
    applyLook(*document, look);
    document->setHtml(html);
    return document;
}

MarkdownLoader::MarkdownLoader(Show show, QObject *parent)
    : QObject(parent), show_(std::move(show)) {}

MarkdownLoader::~MarkdownLoader() = default;

void MarkdownLoader::load(const QString &markdown, const DocumentLook &look) {
    const std::uint64_t generation = ++generation_;
    // The pieces after the first are only counted: the whole is read in one go elsewhere.
    std::vector<QString> pieces =
        toHtmlPieces(markdown, look.theme->htmlOptions(look.quoteBars), firstPieceSize,
                     std::numeric_limits<qsizetype>::max());
    if (pieces.size() == 1) {
        loading_ = false;
        show_(makeDocument(pieces.front(), look), true);
        emit loaded();
        return;
    }
    loading_ = true;
    const QString start = pieces.front();
    QString whole = std::move(pieces.front());
    whole += pieces.back();
    show_(makeDocument(start, look), false);

    // Built on a pool thread, handed to the main thread's care before it leaves the worker.
    struct Handoff {
        std::unique_ptr<QTextDocument> document;
    };
    QPointer<MarkdownLoader> self(this);
    QThread *main = QCoreApplication::instance()->thread();
    background([self, generation, whole = std::move(whole), look, main] {
        auto handoff = std::make_shared<Handoff>();
        handoff->document = makeDocument(whole, look);
        handoff->document->moveToThread(main);
        onMain([self, generation, handoff] {
            // A newer load, or a view that went, has no use for it.
            if (!self || self->generation_ != generation)
                return;
            self->loading_ = false;
            self->show_(std::move(handoff->document), true);
            emit self->loaded();
        });
    });
}

} // namespace vv::markdown
