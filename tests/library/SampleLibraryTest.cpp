// The sample record, the library file, kinds, snippets, categories and help pages.

#include "library/SampleLibrary.h"
#include "library/Sample.h"
#include "platform/settings/Settings.h"
#include "support/FakeDesktop.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"
#include "support/WorkerThread.h"

#include <gtest/gtest.h>

#include <QFile>
#include <set>

namespace vv {
namespace {

using test::fixture;
using test::SaidLines;

// Tests the Sample record and the library around it: loadSampleLibrary decoding a JSON array of
// records, the process-wide sampleLibrary, Sample::kind and Sample::snippet over a content string,
// and the category tables for icons and help addresses. Printed output is captured with SaidLines.
// A missing or empty file stays silent, while any bad record discards the whole library with
// exactly one error line. Each decoded record gets a fresh id, and equality compares it along with
// the other fields. The helper sets only content, which is all kind and snippet read.
Sample withContent(const QString &content) {
    Sample sample;
    sample.content = content;
    return sample;
}

TEST(SampleLibrary, GoodFileKeepsOrderFieldsAndIgnoresOtherKeys) {
    SaidLines said;
    const std::vector<Sample> samples = loadSampleLibrary(fixture("library/samples/good.json"));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].name, "Info Marker");
    EXPECT_EQ(samples[0].category, "Marker");
    EXPECT_EQ(samples[0].desc, QString("A label"));
    EXPECT_EQ(samples[0].icon, QString("samples/img/marker"));
    EXPECT_FALSE(samples[0].image.has_value()); // null reads as absent
    EXPECT_EQ(samples[0].content, "samples/item/marker-info.json");
    EXPECT_FALSE(samples[1].desc.has_value());
    // Ids are assigned on decode and differ between records of the same file.
    EXPECT_NE(samples[0].id, samples[1].id);
    EXPECT_TRUE(said.lines().empty());

    // Written back: the optional keys only when present, "content" last, no id.
    EXPECT_EQ(samples[0].toJson().dump(),
              R"({"name":"Info Marker","category":"Marker","desc":"A label",)"
              R"("icon":"samples/img/marker","content":"samples/item/marker-info.json"})");
    // The second record has no desc or icon, so those keys are omitted rather than written as
    // null.
    EXPECT_EQ(samples[1].toJson().dump(),
              R"({"name":"Attributes","category":"Something else","content":"color: red; y: 1"})");
}

TEST(SampleLibrary, RecordsDecodedTwiceAreNeverEqual) {
    const auto first = loadSampleLibrary(fixture("library/samples/good.json"));
    const auto second = loadSampleLibrary(fixture("library/samples/good.json"));
    ASSERT_EQ(first.size(), second.size());
    // Same file and same fields, yet unequal: ids are drawn anew on each decode, so equality
    // cannot match a record across two loads.
    EXPECT_FALSE(first[0] == second[0]);
    EXPECT_TRUE(first[0] == first[0]);
    Sample copy = first[0];
    EXPECT_TRUE(copy == first[0]);
    // A copy keeps the id and hashes the same, so copies work as keys in hashed containers.
    EXPECT_EQ(std::hash<Sample>()(copy), std::hash<Sample>()(first[0]));
    copy.desc.reset();
    // Equality also covers the fields: dropping desc breaks it even though the id is the same.
    EXPECT_FALSE(copy == first[0]);
}

TEST(SampleLibrary, MissingOrEmptyFileGivesEmptyLibrarySilently) {
    SaidLines said;
    EXPECT_TRUE(loadSampleLibrary(fixture("library/samples/no-such-file.json")).empty());
    EXPECT_TRUE(loadSampleLibrary(fixture("library/samples/empty.json")).empty());
    // Neither case is an error, so nothing is printed.
    EXPECT_TRUE(said.lines().empty());
}

TEST(SampleLibrary, OneBadRecordEmptiesTheLibraryWithOneErrorLine) {
    for (const char *name :
         {"second-without-content.json", "wrong-type.json", "not-array.json", "truncated.json"}) {
        SCOPED_TRACE(name);
        SaidLines said;
        EXPECT_TRUE(loadSampleLibrary(fixture(QString("library/samples/") + name)).empty());
        const auto lines = said.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("error:", 0), 0u) << lines[0];
        // Index 6 is the character right after "error:"; it must not be a space, so the message
        // follows the colon directly.
        EXPECT_NE(lines[0].substr(6, 1), " ");
    }
    SaidLines said;
    loadSampleLibrary(fixture("library/samples/second-without-content.json"));
    // The error carries a bracketed record index, such as [1], pointing at the record that failed.
    EXPECT_TRUE(said.containsText("[1]")) << "the error names the record";
}

TEST(SampleLibrary, ProcessLibraryIsLoadedOnceWithStableIds) {
    const std::vector<Sample> &first = sampleLibrary();
    const std::vector<Sample> &second = sampleLibrary();
    // The same address on both calls shows the library is built once and then reused, so ids stay
    // stable for the life of the process.
    EXPECT_EQ(&first, &second);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front().id, second.front().id);
}

TEST(SampleKind, FirstMatchingRuleDecides) {
    // The rules apply in order. Any curation piece makes a list Curation even after an act piece,
    // and any act piece beats an item piece. A 3D path ending in -ext is an Extension, and only
    // catalog.json among the other 3D paths is a Catalog. Folder names are case-sensitive. A
    // trailing comma, a non-.json content or an unknown folder all fall through to Key-Value.
    const std::pair<const char *, const char *> cases[] = {
        {"a.txt", "Key-Value"},
        {"color: red; y: 1", "Key-Value"},
        {"samples/act/x.json, samples/cur/y.json", "Curation"},
        {"samples/cur/y.json", "Curation"},
        {"samples/act/x.json", "Action"},
        {"samples/item/x.json, samples/act/y.json", "Action"},
        {"samples/item/x.json", "Item"},
        {"samples/task/x.json", "Task"},
        {"samples/ext/x.json", "Extension"},
        {"samples/3D/chair-ext.json", "Extension"},
        {"samples/3D/catalog.json", "Catalog"},
        {"samples/3D/chair.json", "Key-Value"},
        {"samples/other/x.json", "Key-Value"},
        {"samples/ACT/x.json", "Key-Value"},
        {"samples/act/x.json,", "Key-Value"},
    };
    for (const auto &[content, kind] : cases)
        EXPECT_EQ(withContent(content).kind(), kind) << content;
}

TEST(SampleSnippet, ListsLiteralsAndResources) {
    SaidLines said;
    // A literal is shown as is, and a list shows one line per piece. A missing single resource
    // falls back to its path without ".json". A trailing comma keeps the whole content as a
    // literal.
    const std::pair<const char *, QString> cases[] = {
        {"color: red; y: 1", "color: red; y: 1"},
        {" samples/act/a.json , b.json", "/a.json\nb.json\n"},
        {",x.json", "\nx.json\n"},
        {"x.json,", "x.json,"},
        {"samples/nothing/here.json", "samples/nothing/here"},
    };
    for (const auto &[content, snippet] : cases)
        EXPECT_EQ(withContent(content).snippet(), snippet) << content;
    // Local misses fall back silently, unlike web misses below.
    EXPECT_TRUE(said.lines().empty());

    QFile hello(":/samples/act/hello.json");
    ASSERT_TRUE(hello.open(QIODevice::ReadOnly));
    // A resource that exists shows its full text, unchanged.
    EXPECT_EQ(withContent("samples/act/hello.json").snippet(), QString::fromUtf8(hello.readAll()));
}

TEST(SampleSnippet, WebContentIsFetchedOrFallsBackWithOops) {
    test::LoopbackServer server;
    server.serve("hello.json", R"({"do" : "say", "text" : "Hi"})");
    // Off the main thread, as the sample sheet reads web snippets.
    const Sample hello = withContent(server.url("/samples/hello.json"));
    EXPECT_EQ(test::onWorkerThread([&] { return hello.snippet(); }),
              R"({"do" : "say", "text" : "Hi"})");

    SaidLines said;
    const QString missing = server.url("/samples/missing.json");
    const Sample absent = withContent(missing);
    // chopped(5) drops ".json", the same fallback as for a missing local resource, but a web miss
    // also prints one oops line.
    EXPECT_EQ(test::onWorkerThread([&] { return absent.snippet(); }), missing.chopped(5));
    ASSERT_EQ(said.lines().size(), 1u);
    EXPECT_EQ(said.lines()[0].rfind("oops", 0), 0u);
}

TEST(SampleCategories, IconsAndHelpPages) {
    // The category list has a fixed order: Marker first, Augmentation last, 16 in all.
    ASSERT_EQ(sampleCategories().size(), 16);
    EXPECT_EQ(sampleCategories().front(), "Marker");
    EXPECT_EQ(sampleCategories().back(), "Augmentation");

    EXPECT_EQ(Sample::categoryIcon("Marker"), "smallcircle.filled.circle");
    EXPECT_EQ(Sample::categoryIcon("3D Controls"), "slider.vertical.3");
    EXPECT_EQ(Sample::categoryIcon("Augmentation"), "plus.viewfinder");
    // Icon lookup needs an exact match: other casing or a doubled space falls back to doc.fill.
    EXPECT_EQ(Sample::categoryIcon("marker"), "doc.fill");
    EXPECT_EQ(Sample::categoryIcon("3D  Model"), "doc.fill");

    const QString site = settings::stringValue(settings::documentationSite);
    // Help addresses are built on the documentationSite setting, so they follow it if it changes.
    EXPECT_EQ(categoryHelpAddress("Marker"), site + "/ar/docu/elements.html#spot-item");
    EXPECT_EQ(categoryHelpAddress("Process"), site + "/ar/docu/extensions.html#catalog-extension");
    EXPECT_EQ(categoryHelpAddress("Interaction"), site + "/ar/docu/assets.html");
    // Categories without a mapped page, and unknown names, go to the index page.
    for (const char *category : {"Gauge", "Animation", "Unknown"})
        EXPECT_EQ(categoryHelpAddress(category), site + "/ar/docu/index.html") << category;
}

TEST(SampleCategories, OpenDocumentationURLOpensOnlyWebAddresses) {
    test::FakeDesktop desktop;
    // Text that is not a URL, a file URL and an empty string all open nothing on the FakeDesktop.
    openDocumentationURL(desktop, "not a url");
    openDocumentationURL(desktop, "file:///etc/passwd");
    openDocumentationURL(desktop, "");
    EXPECT_TRUE(desktop.opened.empty());
    openDocumentationURL(desktop, categoryHelpAddress("Zone"));
    ASSERT_EQ(desktop.opened.size(), 1u);
    // A help address is opened once, exactly as produced.
    EXPECT_EQ(desktop.opened[0].toString(), categoryHelpAddress("Zone"));
}

} // namespace
} // namespace vv
