/*
 * Reads catalogue samples from a JSON array, failing with a SampleError that names the array index
 * and key, and writes them back in a fixed key order. A sample's content path decides its kind and
 * snippet, and a fixed category table gives each category its icon, help page and anchor. Help
 * addresses are built from the documentation site in the settings; unknown categories fall back to
 * a default icon and the index page.
 */
#include "library/Sample.h"

#include "platform/settings/Settings.h"
#include "workspace/HandOffs.h"
#include "workspace/SampleText.h"

#include <QHash>
#include <string>

namespace vv {
namespace {

// One row per sample category: its display name, icon symbol name, help page and an anchor within
// that page (empty for the page top).
struct CategoryInfo {
    const char *name;
    const char *icon;
    const char *page;
    const char *anchor;
};

constexpr CategoryInfo categoryTable[] = {
    {"Marker", "smallcircle.filled.circle", "elements.html", "#spot-item"},
    {"Panel", "light.panel.fill", "elements.html", "#panel"},
    {"Route", "arrow.up.left.and.arrow.down.right", "elements.html", "#route-item"},
    {"Zone", "square.fill", "elements.html", "#zone-item"},
    {"Geometry", "cube.transparent", "elements.html", "#geometry-item"},
    {"3D Model", "arkit", "elements.html", "#catalog-item-3d-object"},
    {"Animation", "figure.run", "index.html", ""},
    {"3D Controls", "slider.vertical.3", "elements.html", "#interactive-data-item"},
    {"Gauge", "gauge.low", "index.html", ""},
    {"Data", "server.rack", "elements.html", "#data-item"},
    {"Process", "flowchart", "extensions.html", "#catalog-extension"},
    {"Overlay", "square.2.layers.3d.bottom.filled", "extensions.html", "#curation-extension"},
    {"Interaction", "hand.tap.fill", "assets.html", ""},
    {"Detector", "eye", "extensions.html", "#curation-extension"},
    {"Behavior", "gearshape.arrow.triangle.2.circlepath", "behavior.html", ""},
    {"Augmentation", "plus.viewfinder", "behavior.html", ""},
};

// Linear search by exact name; returns null for an unknown category, which callers replace with
// defaults.
const CategoryInfo *findCategory(const QString &name) {
    for (const CategoryInfo &info : categoryTable)
        if (name == QLatin1String(info.name))
            return &info;
    return nullptr;
}

QString requiredString(const nlohmann::json &object, const char *key, std::size_t index) {
    const auto it = object.find(key);
    // Messages start with the array index, e.g. [2]: the key "name" is missing, or [2].name:
    // expected a string, found number.
    if (it == object.end())
        throw SampleError("[" + std::to_string(index) + "]: the key \"" + key + "\" is missing");
    if (!it->is_string())
        throw SampleError("[" + std::to_string(index) + "]." + key + ": expected a string, found " +
                          it->type_name());
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QString> optionalString(const nlohmann::json &object, const char *key,
                                      std::size_t index) {
    const auto it = object.find(key);
    // A null value counts as absent, like a missing key; any other non-string value fails.
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw SampleError("[" + std::to_string(index) + "]." + key + ": expected a string, found " +
                          it->type_name());
    return QString::fromStdString(it->get<std::string>());
}

Sample decodeAt(const nlohmann::json &object, std::size_t index) {
    if (!object.is_object())
        throw SampleError("[" + std::to_string(index) + "]: expected an object, found " +
                          object.type_name());
    Sample sample;
    // Every decode gets a fresh id, so decoding the same object twice gives samples that differ
    // under operator==.
    sample.id = QUuid::createUuid();
    // Fields are read in this order, so the first bad one is the one reported.
    sample.name = requiredString(object, "name", index);
    sample.category = requiredString(object, "category", index);
    sample.desc = optionalString(object, "desc", index);
    sample.icon = optionalString(object, "icon", index);
    sample.image = optionalString(object, "image", index);
    sample.content = requiredString(object, "content", index);
    return sample;
}

} // namespace

Sample Sample::decode(const nlohmann::json &object) {
    return decodeAt(object, 0);
}

std::vector<Sample> Sample::decodeList(const QByteArray &bytes) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const nlohmann::json::exception &e) {
        throw SampleError(e.what());
    }
    if (!document.is_array())
        throw SampleError(std::string("expected an array of samples, found ") +
                          document.type_name());
    std::vector<Sample> samples;
    samples.reserve(document.size());
    for (std::size_t i = 0; i < document.size(); ++i)
        samples.push_back(decodeAt(document[i], i));
    return samples;
}

nlohmann::ordered_json Sample::toJson() const {
    // ordered_json keeps the insertion order; the id is not written, and absent optional fields
    // are omitted rather than written as null.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["name"] = name.toStdString();
    object["category"] = category.toStdString();
    if (desc)
        object["desc"] = desc->toStdString();
    if (icon)
        object["icon"] = icon->toStdString();
    if (image)
        object["image"] = image->toStdString();
    object["content"] = content.toStdString();
    return object;
}

QString Sample::kind() const {
    const QString &c = content;
    // Checks run in order and the first match wins, so "x/cur/act.json" is Curation; paths not
    // ending in .json, and .json paths matching none of the folders, are Key-Value.
    if (!c.endsWith(QStringLiteral(".json")))
        return QStringLiteral("Key-Value");
    if (c.contains(QStringLiteral("/cur")))
        return QStringLiteral("Curation");
    if (c.contains(QStringLiteral("/act")))
        return QStringLiteral("Action");
    if (c.contains(QStringLiteral("/item")))
        return QStringLiteral("Item");
    if (c.contains(QStringLiteral("/task")))
        return QStringLiteral("Task");
    if (c.contains(QStringLiteral("/ext")))
        return QStringLiteral("Extension");
    // Under /3D, ext is tested before catalog; a /3D path with neither stays Key-Value.
    if (c.contains(QStringLiteral("/3D"))) {
        if (c.contains(QStringLiteral("ext")))
            return QStringLiteral("Extension");
        if (c.contains(QStringLiteral("catalog")))
            return QStringLiteral("Catalog");
    }
    return QStringLiteral("Key-Value");
}

QString Sample::snippet() const {
    if (!content.endsWith(QStringLiteral(".json")))
        return content;
    // A comma list shows each path from its last slash on, slash included: "a/b.json, c/d.json"
    // gives "/b.json" and "/d.json", one per line; a path without a slash stays whole.
    if (content.contains(u',')) {
        QString lines;
        for (const QString &piece : content.split(u',')) {
            const QString path = piece.trimmed();
            const qsizetype slash = path.lastIndexOf(u'/');
            lines += (slash < 0 ? path : path.mid(slash)) + u'\n';
        }
        return lines;
    }
    return loadSampleText(content);
}

QString Sample::categoryIcon(const QString &category) {
    const CategoryInfo *info = findCategory(category);
    return QLatin1String(info ? info->icon : "doc.fill");
}

std::size_t Sample::hash() const {
    std::size_t h = qHash(id);
    // Each field multiplies the running value by 1000003 and XORs in its hash; an absent optional
    // mixes in 0, a present one its hash plus one.
    auto mix = [&h](const QString &s) { h = h * 1000003u ^ qHash(s); };
    auto mixOptional = [&](const std::optional<QString> &s) {
        h = h * 1000003u ^ (s ? qHash(*s) + 1 : 0);
    };
    mix(name);
    mix(category);
    mixOptional(desc);
    mixOptional(icon);
    mixOptional(image);
    mix(content);
    return h;
}

// Compares the id as well, so two samples decoded from the same JSON are not equal.
bool operator==(const Sample &a, const Sample &b) {
    return a.id == b.id && a.name == b.name && a.category == b.category && a.desc == b.desc &&
           a.icon == b.icon && a.image == b.image && a.content == b.content;
}

const QStringList &sampleCategories() {
    static const QStringList names = [] {
        QStringList list;
        for (const CategoryInfo &info : categoryTable)
            list << QLatin1String(info.name);
        return list;
    }();
    return names;
}

QString documentationPageAddress(const QString &page) {
    QString site = settings::stringValue(settings::documentationSite);
    // Trailing slashes are stripped so exactly one slash joins the site and /ar/docu/: site "s/"
    // with page "index.html" gives "s/ar/docu/index.html".
    while (site.endsWith(u'/'))
        site.chop(1);
    return site + QStringLiteral("/ar/docu/") + page;
}

QString categoryHelpAddress(const QString &category) {
    const CategoryInfo *info = findCategory(category);
    // An unknown category opens index.html with no anchor; "Panel" gives elements.html#panel.
    const QString page = QLatin1String(info ? info->page : "index.html");
    const QString anchor = QLatin1String(info ? info->anchor : "");
    return documentationPageAddress(page + anchor);
}

void openDocumentationURL(desktop::DesktopService &desktop, const QString &address,
                          Unhandled unhandled) {
    openInBrowser(desktop, address, std::move(unhandled));
}

} // namespace vv
