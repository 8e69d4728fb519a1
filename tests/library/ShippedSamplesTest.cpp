// Our own sample library: every category, kind and content form is there, every file and picture
// it names exists, and every document decodes as the kind its path names.

#include "library/Sample.h"
#include "library/SampleLibrary.h"
#include "scene/BundleResources.h"
#include "support/TestSupport.h"
#include "workspace/ARAction.h"
#include "workspace/ContentError.h"
#include "workspace/Extension.h"
#include "workspace/ItemElement.h"

#include <gtest/gtest.h>

#include <QFile>
#include <map>
#include <set>

namespace vv {
namespace {

// Turns a sample's content into resource paths only when the whole content text ends in ".json",
// splitting at commas and trimming each piece, so "a.json, b.json" gives two paths; any other
// content counts as literal text and yields none.
std::vector<QString> pathsOf(const Sample &sample) {
    std::vector<QString> paths;
    if (!sample.content.endsWith(".json"))
        return paths;
    for (const QString &piece : sample.content.split(u','))
        paths.push_back(piece.trimmed());
    return paths;
}

// Looks the path up in the Qt resource system under ":/". A resource that cannot be opened gives
// an empty string instead of throwing, and the decoding test rejects that empty text.
std::string resourceText(const QString &path) {
    QFile file(":/" + path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

TEST(ShippedSamples, EveryCategoryHasOneToThreeSamples) {
    // The loader must finish without saying a single line.
    test::SaidLines said;
    const std::vector<Sample> samples = loadSampleLibrary(sampleLibraryPath);
    EXPECT_TRUE(said.lines().empty());
    std::map<QString, int> perCategory;
    for (const Sample &sample : samples) {
        EXPECT_TRUE(sampleCategories().contains(sample.category)) << sample.name.toStdString();
        ++perCategory[sample.category];
    }
    // Walking the known categories instead of the counted map catches a category without samples,
    // because operator[] then makes a zero entry that fails the lower bound.
    for (const QString &category : sampleCategories()) {
        EXPECT_GE(perCategory[category], 1) << category.toStdString();
        EXPECT_LE(perCategory[category], 3) << category.toStdString();
    }
}

TEST(ShippedSamples, EveryKindAndContentFormIsThere) {
    std::set<QString> kinds;
    bool literal = false, single = false, list = false;
    for (const Sample &sample : loadSampleLibrary(sampleLibraryPath)) {
        kinds.insert(sample.kind());
        const auto paths = pathsOf(sample);
        // No paths means literal content, one path a single file, two or more a list. Each flag
        // needs only one sample across the library.
        literal |= paths.empty();
        single |= paths.size() == 1;
        list |= paths.size() > 1;
    }
    EXPECT_EQ(kinds, (std::set<QString>{"Key-Value", "Action", "Item", "Task", "Curation",
                                        "Extension", "Catalog"}));
    EXPECT_TRUE(literal);
    EXPECT_TRUE(single);
    EXPECT_TRUE(list);
}

TEST(ShippedSamples, PicturesAndFilesExist) {
    for (const Sample &sample : loadSampleLibrary(sampleLibraryPath)) {
        SCOPED_TRACE(sample.name.toStdString());
        // Icon and image are both optional, and only the ones present must resolve to a PNG bundle
        // image.
        for (const auto &picture : {sample.icon, sample.image}) {
            if (picture) {
                EXPECT_FALSE(bundleImage(*picture, "png").isNull()) << picture->toStdString();
            }
        }
        for (const QString &path : pathsOf(sample))
            EXPECT_TRUE(QFile::exists(":/" + path)) << path.toStdString();
    }
}

TEST(ShippedSamples, EveryDocumentDecodesAsItsKind) {
    int decoded = 0;
    for (const Sample &sample : loadSampleLibrary(sampleLibraryPath)) {
        for (const QString &path : pathsOf(sample)) {
            SCOPED_TRACE(path.toStdString());
            const std::string text = resourceText(path);
            // Stops this test at the first unreadable document instead of passing an empty text to
            // a decoder.
            ASSERT_FALSE(text.empty());
            try {
                // The decoder is chosen by substrings tested in this order, so a path holding both
                // "/ext" and "/act" decodes as an extension list. Any path that matches none of
                // them is read as the catalog.
                if (path.contains("/cur") || path.contains("/ext") || path.contains("-ext")) {
                    EXPECT_FALSE(Extension::decodeList(text).empty());
                } else if (path.contains("/act")) {
                    const ARAction action = ARAction::decode(text);
                    EXPECT_FALSE(action.tasks->empty());
                    for (const ItemElement &item : *action.items)
                        EXPECT_FALSE(item.id.empty());
                } else if (path.contains("/item")) {
                    std::vector<std::string> dropped;
                    // Collects whatever the item decoder leaves out; a shipped item must lose
                    // nothing.
                    ItemElement::decode(text, &dropped);
                    EXPECT_TRUE(dropped.empty());
                } else if (path.contains("/task")) {
                    EXPECT_EQ(ARAction::decodeTask(text).count("do"), 1u);
                } else {
                    // The catalog: a list of objects with a name and a model.
                    const auto list = nlohmann::json::parse(text);
                    ASSERT_TRUE(list.is_array());
                    for (const auto &entry : list) {
                        EXPECT_TRUE(entry.at("name").is_string());
                        EXPECT_TRUE(entry.at("modelURL").is_string());
                    }
                }
                // Reached whenever no exception escaped, even if an EXPECT inside the branch
                // failed.
                ++decoded;
            } catch (const std::exception &e) {
                ADD_FAILURE() << e.what();
            }
        }
    }
    // The lower bound fails the run if pathsOf finds almost no documents, which would otherwise
    // let every check above pass vacuously.
    EXPECT_GT(decoded, 30);
}

} // namespace
} // namespace vv
