// Reading sample paths: resources, web addresses within their time and size limits (fetched off
// the main thread, which refuses them), and the fallbacks with their printed lines.

#include "workspace/SampleText.h"
#include "platform/settings/Settings.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"
#include "support/WorkerThread.h"

#include <gtest/gtest.h>

#include <QFile>

namespace vv {
namespace {

using test::SaidLines;

TEST(DropLastCharacters, CutsOrEmpties) {
    const std::tuple<int, const char *, const char *> cases[] = {
        {5, "abc", ""},    {5, "hello", ""}, {5, "x.json", "x"},
        {0, "abc", "abc"}, {1, "", ""},      {-2, "abc", "abc"},
    };
    for (const auto &[count, text, expected] : cases)
        EXPECT_EQ(dropLastCharacters(count, text), expected) << count << " " << text;
}

TEST(LoadSampleText, ResourcesAndOtherTexts) {
    SaidLines said;
    QFile file(":/samples/task/tap-say.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(loadSampleText("samples/task/tap-say.json"), QString::fromUtf8(file.readAll()));
    EXPECT_EQ(loadSampleText("color: red"), "color: red");
    EXPECT_EQ(loadSampleText("samples/act/none.json"), "samples/act/none");
    EXPECT_TRUE(said.lines().empty());
}

TEST(LoadSampleText, WebTextArrivesFromLoopback) {
    test::LoopbackServer server;
    const std::string text = R"({"on" : "tap", "do" : "say", "text" : "Grüße"})";
    server.serve("task.json", text);
    SaidLines said;
    EXPECT_EQ(
        test::onWorkerThread([&] { return loadSampleText(server.url("/samples/task.json")); }),
        QString::fromStdString(text));
    EXPECT_TRUE(said.lines().empty());
}

TEST(LoadSampleText, WebFailuresPrintOneOopsLineAndFallBack) {
    test::LoopbackServer server;
    const QString cases[] = {
        server.url("/samples/absent.json"),              // 404
        "http://127.0.0.1:1/x.json",                     // nobody listens
        "httpx://127.0.0.1/x.json",                      // no web scheme
        "http://user:secret@127.0.0.1:1/samples/x.json", // credentials stay out of the log
    };
    for (const QString &path : cases) {
        SCOPED_TRACE(path.toStdString());
        SaidLines said;
        EXPECT_EQ(test::onWorkerThread([&] { return loadSampleText(path); }), path.chopped(5));
        const auto lines = said.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("oops", 0), 0u);
        EXPECT_EQ(lines[0].find("secret"), std::string::npos);
    }
}

TEST(LoadSampleText, SlowAndOversizedAnswersAreGivenUp) {
    // The slow answer never ends: getting no text and an error naming the limit shows the fetch
    // was given up at the limit, with no clock in the test.
    test::LoopbackServer server;
    settings::setValue(settings::sampleFetchTimeout, 0.5);
    {
        SaidLines said;
        const QString slow = server.url("/slow?x.json");
        WebText fetched = test::onWorkerThread([&] { return fetchWebText(QUrl(slow)); });
        EXPECT_FALSE(fetched.text);
        EXPECT_NE(fetched.error.indexOf("0.5 s"), -1) << fetched.error.toStdString();
    }
    settings::setValue(settings::sampleFetchTimeout,
                       settings::defaultValue(settings::sampleFetchTimeout));

    WebText big = test::onWorkerThread([&] { return fetchWebText(QUrl(server.url("/big"))); });
    EXPECT_FALSE(big.text);
    EXPECT_NE(big.error.indexOf("larger"), -1) << big.error.toStdString();
}

// A fetch blocks until its answer is in, which the main thread must never do: there it is refused
// at once, and the sample falls back with its line.
TEST(LoadSampleText, TheMainThreadIsRefusedAFetch) {
    test::LoopbackServer server;
    server.serve("task.json", R"({"do" : "say"})");
    const QString path = server.url("/samples/task.json");
    const WebText fetched = fetchWebText(QUrl(path));
    EXPECT_FALSE(fetched.text);
    EXPECT_EQ(fetched.error, "not fetched on the main thread");

    SaidLines said;
    EXPECT_EQ(loadSampleText(path), path.chopped(5));
    ASSERT_EQ(said.lines().size(), 1u);
    EXPECT_EQ(said.lines()[0],
              ("oops: " + path + ": not fetched on the main thread").toStdString());
    EXPECT_EQ(test::onWorkerThread([&] { return loadSampleText(path); }), R"({"do" : "say"})");
}

} // namespace
} // namespace vv
