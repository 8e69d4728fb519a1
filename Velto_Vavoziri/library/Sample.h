#pragma once
// One code sample of the sample library: a title, its category, an optional description and
// pictures, and its content, which is either a literal text (attributes, a condition, a piece of
// HTML) or the path of one or more JSON documents among the application's resources or on the
// web that the project inserts into an action document.
//
// A plain value. kind(), snippet(), categoryIcon() and the category functions may be called from
// any thread; snippet() reads resources or the web (a window reads web snippets on a pool thread).

#include "workspace/HandOffs.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vv {

namespace desktop {
class DesktopService;
}

// A library file that is no JSON array of valid sample records. what() describes the fault.
class SampleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Sample {
    QUuid id; // new for every decoded record; never read or written
    QString name;
    QString category;
    std::optional<QString> desc;
    // Pictures of the list row and the detail: an "http" address, or the name (without ".png")
    // of a PNG resource.
    std::optional<QString> icon;
    std::optional<QString> image;
    QString content;

    // Reads one record: "name", "category" and "content" strings are required; "desc", "icon"
    // and "image" may be missing or null; other keys are ignored. Throws SampleError.
    static Sample decode(const nlohmann::json &object);
    // Reads a whole library file: a JSON array of records; one bad record fails it all. Throws
    // SampleError (malformed JSON included).
    static std::vector<Sample> decodeList(const QByteArray &bytes);
    // "name", "category", the optional keys that are present, "content".
    nlohmann::ordered_json toJson() const;

    // "Key-Value", "Curation", "Action", "Item", "Task", "Extension" or "Catalog", from the
    // content's path (the sheet shows "<kind> Snippet").
    QString kind() const;
    // The preview text: a literal content itself; for a list one line per file name (from its
    // last "/"); otherwise the text of the document the content names (loadSampleText).
    QString snippet() const;

    // The icon name of a category (names compared exactly); "doc.fill" for any other.
    static QString categoryIcon(const QString &category);

    std::size_t hash() const;
    friend bool operator==(const Sample &a, const Sample &b);
};

// The sixteen categories, in display order.
const QStringList &sampleCategories();

// A page of the documentation folder on the documentation site (setting documentationSite):
// "<site>/ar/docu/<page>", the page with its anchor ("index.html#event-based-behavior").
QString documentationPageAddress(const QString &page);
// The help page of a category: documentationPageAddress of its page and anchor.
QString categoryHelpAddress(const QString &category);

// Opens an address in the browser when it is a valid http or https URL; otherwise nothing.
// `unhandled` learns the address when no program took it. Main thread.
void openDocumentationURL(desktop::DesktopService &desktop, const QString &address,
                          Unhandled unhandled = {});

} // namespace vv

template <> struct std::hash<vv::Sample> {
    std::size_t operator()(const vv::Sample &sample) const noexcept { return sample.hash(); }
};
