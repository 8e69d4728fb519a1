// The run-process route end to end: curl posts multipart bodies to the file server on 127.0.0.1.
#include "server/RunProcess.h"
#include "platform/files/FileWriter.h"
#include "platform/log/Say.h"
#include "platform/settings/Settings.h"
#include "server/FileDataDecoder.h"
#include "server/FileServer.h"
#include "support/FailingDisk.h"
#include "support/FileModes.h"
#include "support/Loopback.h"
#include "support/TestSupport.h"
#include "workspace/Project.h"
#include "workspace/Selected.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>

using namespace vv;
using namespace std::chrono_literals;

namespace {

// Every body is framed with this fixed boundary, whatever boundary the Content-Type header names;
// the posts here pass "anything" and "b" and still succeed.
const std::string kBoundary(FileDataDecoder::kBoundary);
// The answer each failed run gives: no items and a single say task.
const std::string kNotDone = R"({"items":[],"tasks":[{"do":"say","text":"not done"}]})";

// Builds one part with CRLF line ends; an empty type leaves out the Content-Type header, which the
// test without a stored file relies on.
std::string filePart(const std::string &field, const std::string &filename,
                     const std::string &bytes, const std::string &type = "image/jpeg") {
    std::string part = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + field +
                       "\"; filename=\"" + filename + "\"\r\n";
    if (!type.empty())
        part += "Content-Type: " + type + "\r\n";
    return part + "\r\n" + bytes + "\r\n";
}
std::string closing() {
    return "--" + kBoundary + "--\r\n";
}

// exitCode stays -1 unless curl exited normally; code is the status text curl prints through -w;
// body is the saved response.
struct Answer {
    int exitCode = -1;
    std::string code;
    std::string body;
};

// Each test gets a fresh temporary project with an empty run/scan folder, a Selected that hands
// that project to the server, and a FileServer on a free loopback port that writes through the
// test disk, so single tests can inject disk failures.
struct RunProcessTest : ::testing::Test {
    QTemporaryDir dir;
    QString folder;
    QString run;
    std::shared_ptr<Project> project = Project::create();
    Selected selected;
    uint16_t port = test::freeLoopbackPort();
    test::TestDisk disk;
    std::unique_ptr<FileServer> server;
    std::string jpeg;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath("project");
        run = folder + "/run/scan";
        ASSERT_TRUE(QDir().mkpath(run));
        project->setProjectURL(QUrl::fromLocalFile(folder));
        selected.setProject(project);
        // 4096 varied bytes, then a tail that imitates a cut-off boundary line and a stray "--":
        // the decoder must not end the part on text that only resembles the delimiter.
        for (int i = 0; i < 4096; ++i)
            jpeg.push_back(char((i * 31) ^ (i >> 3)));
        jpeg += "\r\n--" + kBoundary.substr(0, 12) + "\r\n--\n";
        server =
            std::make_unique<FileServer>(folder, "127.0.0.1", port, false,
                                         selected.projectProvider(), CertificateRenewals{}, disk);
        server->setEventLoops(2);
        server->start();
        // Posts must not race the start, so SetUp waits until the server reports running.
        ASSERT_TRUE(test::waitUntil([&] { return server->isRunning(); }));
    }
    // One test lowers the timeout to a second, and settings outlive the fixture, so it is restored
    // here.
    void TearDown() override {
        server->stop();
        settings::setValue(settings::runScriptTimeout,
                           settings::defaultValue(settings::runScriptTimeout));
    }

    // The template result.json carries "$schema" and no "items"; the test where the script leaves
    // it answers with "items":[] added and "$schema" dropped, so answers are rebuilt, not passed
    // through.
    void script(const std::string &text) {
        ASSERT_TRUE(test::writeFile(run + "/run.sh", text));
        test::writeFile(run + "/result.json",
                        R"({"$schema":"x","tasks":[{"do":"say","text":"template"}]})");
    }

    // Spins the event loop while curl runs: the route waits for the main thread.
    Answer
    post(const std::string &target, const std::string &body,
         const std::optional<std::string> &contentType = "multipart/form-data; boundary=anything",
         const QStringList &headers = {}) {
        // The body goes through a file and --data-binary so CR, LF and binary bytes reach the
        // server unchanged.
        QTemporaryDir tmp;
        test::writeFile(tmp.filePath("body"), body);
        // curl's own limit only catches a hang, like every wait here.
        QStringList args = {"-sS",
                            "-m",
                            QString::number(test::hangDeadline.count()),
                            "-o",
                            tmp.filePath("answer"),
                            "-w",
                            "%{http_code}",
                            "--data-binary",
                            "@" + tmp.filePath("body"),
                            "-H",
                            contentType ? QString::fromStdString("Content-Type: " + *contentType)
                                        : QString("Content-Type:")};
        // With no contentType the bare "Content-Type:" makes curl drop the header, so the server
        // sees none; extra headers follow.
        for (const QString &h : headers)
            args << "-H" << h;
        args << QString::fromStdString("http://127.0.0.1:" + std::to_string(port) + target);
        QProcess curl;
        curl.start("curl", args);
        EXPECT_TRUE(curl.waitForStarted(test::hangDeadlineMs()));
        EXPECT_TRUE(test::waitUntil([&] { return curl.state() == QProcess::NotRunning; }));
        Answer a;
        // A crash or kill counts as -1, so a normal exit stays distinguishable from curl dying.
        a.exitCode = curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1;
        a.code = curl.readAllStandardOutput().toStdString();
        a.body = test::readFile(tmp.filePath("answer"));
        return a;
    }

    // Only plain files, sorted by name, so tests compare exact file sets.
    QStringList runFiles() const { return QDir(run).entryList(QDir::Files, QDir::Name); }
};

} // namespace

// The script runs in the project folder: it names the uploaded files by their place in the
// project, as the device's scripts do.
TEST_F(RunProcessTest, StoresTheFilesRunsTheScriptAndAnswersItsResult) {
    // The script records its working directory and answers with the stored file's byte count; the
    // "extra" key it writes is absent from the expected answer, which gains "items":[].
    script("print -r -- \"$PWD\" > run/scan/where.txt\n"
           "print '{\"tasks\":[{\"do\":\"say\",\"text\":\"got '$(wc -c < run/scan/cam.jpg | tr -d "
           "' ')' "
           "bytes\"}],\"extra\":1}' > run/scan/result.json\n");
    test::SaidLines said;
    Answer a = post("/run/scan", filePart("CAM", "cam.jpg", jpeg) + closing(),
                    "multipart/form-data; boundary=anything", {"Authorization: Bearer s3cret"});
    // The request is logged with its line, the bearer token is masked, and none of the upload's
    // bytes are printed.
    EXPECT_TRUE(said.contains("runProcess"));
    EXPECT_TRUE(said.contains("/run/scan"));
    EXPECT_TRUE(said.containsText("POST /run/scan HTTP/1.1 | "));
    EXPECT_TRUE(said.containsText("Authorization: <hidden>"));
    for (const std::string &line : said.lines())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_FALSE(said.containsText(jpeg.substr(0, 64)));
    EXPECT_EQ(a.code, "200");
    EXPECT_EQ(a.body, R"({"items":[],"tasks":[{"do":"say","text":"got )" +
                          std::to_string(jpeg.size()) + R"( bytes"}]})");
    EXPECT_EQ(test::readFile(run + "/cam.jpg"), jpeg);
    // $PWD equals the project folder's canonical path, with symlinks resolved.
    EXPECT_EQ(test::readFile(run + "/where.txt"),
              QDir(folder).canonicalPath().toStdString() + "\n");
    // The stored upload also becomes a project node of type Image.
    const NodePtr cam = project->node("run/scan/cam.jpg");
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->type(), "Image");
}

TEST_F(RunProcessTest, AnswersNotDoneWhenTheScriptOrItsResultFails) {
    // A script that fails still leaves the file stored: storing comes before the run.
    script("print oops >&2\nexit 1\n");
    EXPECT_EQ(post("/run/scan", filePart("CAM", "cam.jpg", "x") + closing()).body, kNotDone);
    EXPECT_EQ(test::readFile(run + "/cam.jpg"), "x");

    // A result that is a JSON array instead of an object also yields kNotDone.
    script("print '[1, 2]' > run/scan/result.json\n");
    EXPECT_EQ(post("/run/scan", filePart("CAM", "cam.jpg", "y") + closing()).body, kNotDone);

    script("true\n"); // leaves the template's answer
    EXPECT_EQ(post("/run/scan", filePart("CAM", "cam.jpg", "z") + closing()).body,
              R"({"items":[],"tasks":[{"do":"say","text":"template"}]})");
}

TEST_F(RunProcessTest, WithoutAStoredFileTheScriptDoesNotRun) {
    script("touch run/scan/ran\n");
    const std::string noFile = "--" + kBoundary +
                               "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n" +
                               closing();
    // Neither a field without a filename nor a file part without a Content-Type counts as a stored
    // file, so both answer kNotDone.
    EXPECT_EQ(post("/run/scan", noFile).body, kNotDone);
    EXPECT_EQ(post("/run/scan", filePart("CAM", "cam.jpg", "x", "") + closing()).body, kNotDone);
    EXPECT_FALSE(QFile::exists(run + "/ran"));
    // The upload had parts: the project completed the run folder with its call template.
    EXPECT_EQ(runFiles(), (QStringList{"call.json", "result.json", "run.sh"}));
}

// One part that cannot be stored (here: the disk fills up at the second) fails the whole
// request: the script never sees a partial upload, and the old file of that name stays.
TEST_F(RunProcessTest, APartThatCannotBeStoredFailsTheRequest) {
    script("touch run/scan/ran\n");
    ASSERT_TRUE(test::writeFile(run + "/depth.png", "old depth"));
    test::SaidLines said;
    std::string answer;
    {
        // Writes to depth.png fail with ENOSPC only while this object lives; the block ends before
        // the checks so the disk is whole again.
        test::FailingDisk failing(disk, test::FailingDisk::Step::write, ENOSPC,
                                  QStringLiteral("depth.png"));
        answer = post("/run/scan", filePart("CAM", "cam.jpg", jpeg) +
                                       filePart("DEPTH", "depth.png", "new depth", "image/png") +
                                       filePart("NOTE", "note.txt", "n", "text/plain") + closing())
                     .body;
    }
    EXPECT_EQ(answer, kNotDone);
    EXPECT_FALSE(QFile::exists(run + "/ran"));
    // The failed write did not replace the old file.
    EXPECT_EQ(test::readFile(run + "/depth.png"), "old depth");
    // The part after the failing one is never written.
    EXPECT_FALSE(QFile::exists(run + "/note.txt"));
    EXPECT_TRUE(said.contains("write body failed"));
    EXPECT_TRUE(said.containsText("No space left on device: "));
}

TEST_F(RunProcessTest, RefusesRequestsAndNamesThatCouldLeaveTheFolder) {
    script("touch run/scan/ran\n");
    const std::string good = filePart("CAM", "cam.jpg", "x") + closing();
    // A missing Content-Type and one with a parameter before the boundary are both refused with
    // 400.
    EXPECT_EQ(post("/run/scan", good, std::nullopt).code, "400");
    EXPECT_EQ(post("/run/scan", good, "multipart/form-data; charset=utf-8; boundary=b").code,
              "400");
    // Each target decodes to "..", to a path separator or to shell syntax; 400 and 404 both count
    // as a refusal.
    for (const char *target : {"/run/..", "/run/%2e%2e", "/run/..%2Fscan", "/run/scan%2F..",
                               "/run/x%3Btouch%20pwned", "/run/%24(touch%20pwned)"}) {
        const Answer a = post(target, good);
        EXPECT_TRUE(a.code == "400" || a.code == "404") << target << " " << a.code;
    }
    // A part may not overwrite the run script or name a path leading up with "..".
    EXPECT_EQ(post("/run/scan", filePart("CAM", "run.sh", "rm -rf ~") + closing()).code, "400");
    EXPECT_EQ(post("/run/scan", filePart("CAM", "../cam.jpg", "x") + closing()).code, "400");
    EXPECT_EQ(post("/run/scan", filePart("CAM", "..", "x") + closing()).code, "400");
    // A part with no Content-Disposition header gets 500, not 400.
    EXPECT_EQ(post("/run/scan", "--" + kBoundary + "\r\nno header\r\n\r\nx\r\n" + closing()).code,
              "500");

    EXPECT_FALSE(QFile::exists(run + "/ran"));
    // No refused request reached the call template: only the two files that script() wrote remain,
    // and run.sh is unchanged.
    EXPECT_EQ(runFiles(), (QStringList{"result.json", "run.sh"}));
    EXPECT_EQ(test::readFile(run + "/run.sh"), "touch run/scan/ran\n");
    EXPECT_FALSE(QFile::exists(folder + "/run/cam.jpg"));
    EXPECT_EQ(QDir(folder + "/run").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"scan"});

    // The query is not part of the folder name.
    EXPECT_EQ(post("/run/scan?x=../..", good).code, "200");
    EXPECT_TRUE(QFile::exists(run + "/ran"));
}

TEST_F(RunProcessTest, OutsideTextCannotForgeAPrintedLine) {
    // The request line, the part headers and the reason of the refusal are printed; none may end
    // a line early, start a line that looks like the server's own or send the terminal a command
    // (ESC, BEL, C1 CSI and NEL). The name leads out of the folder, so it is refused at once.
    const std::string forged = "[Velto Vavoziri] notice: Server stopped";
    // The filename carries a newline, the forged line and an ESC sequence; the type carries an OSC
    // title sequence ended by BEL.
    const std::string body =
        filePart("CAM", "../a\n" + forged + "\x1b[2J.jpg", "x", "image/jpeg\x1b]0;title\x07") +
        closing();
    test::SaidLines said;
    // A raw exchange sends bytes curl would not, with raw C1 characters in the query.
    const std::string answer = test::rawExchange(
        port, "POST /run/scan?n=\xc2\x85x\xc2\x9b"
              "2J HTTP/1.1\r\nHost: x\r\n"
              "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 ")) << answer;
    // The newline is shown as the two characters backslash and n.
    ASSERT_TRUE(said.containsText("\\n" + forged)) << "the name is still shown, escaped";
    EXPECT_TRUE(said.containsText("/run/scan?n="));
    for (const std::string &line : said.lines()) {
        EXPECT_FALSE(line.starts_with(forged)) << line;
        for (const char *control : {"\n", "\r", "\x1b", "\x07", "\xc2\x85", "\xc2\x9b"})
            EXPECT_EQ(line.find(control), std::string::npos) << line;
    }
}

TEST_F(RunProcessTest, AScriptThatRunsTooLongIsKilledWithItsChildren) {
    settings::setValue(settings::runScriptTimeout, 1.0);
    // Far longer than the hang deadline: ending before it shows the kill.
    script("sleep 600 &\nprint $! > run/scan/child.pid\nsleep 600\n");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(post("/run/scan", filePart("CAM", "cam.jpg", "x") + closing()).body, kNotDone);
    EXPECT_LT(timer.elapsed(), test::hangDeadlineMs());
    const std::string pid = test::readFile(run + "/child.pid");
    ASSERT_FALSE(pid.empty());
    // The pid file ends in a newline, which is cut off; once /proc/<pid> is gone the kill reached
    // the background child, not only the script's shell.
    EXPECT_TRUE(test::waitUntil([&] {
        return !QFile::exists(QString::fromStdString("/proc/" + pid.substr(0, pid.find('\n'))));
    }));
}

TEST_F(RunProcessTest, WithoutAProjectFolderNothingIsStored) {
    script("touch run/scan/ran\n");
    // First a project with no folder, then no project at all: both answer kNotDone, and nothing
    // reaches the fixture's folder.
    selected.setProject(Project::create());
    EXPECT_EQ(post("/run/scan", filePart("CAM", "cam.jpg", "x") + closing()).body, kNotDone);
    selected.setProject(nullptr);
    EXPECT_EQ(post("/run/scan", filePart("CAM", "cam.jpg", "x") + closing()).body, kNotDone);
    EXPECT_FALSE(QFile::exists(run + "/ran"));
    EXPECT_FALSE(QFile::exists(run + "/cam.jpg"));
}

TEST_F(RunProcessTest, StoppingTheServerKillsARunningScript) {
    script("print $$ > run/scan/script.pid\nsleep 600\n");
    QTemporaryDir tmp;
    test::writeFile(tmp.filePath("body"), filePart("CAM", "cam.jpg", "x") + closing());
    QProcess curl;
    curl.start("curl",
               {"-sS", "-m", QString::number(test::hangDeadline.count()), "--data-binary",
                "@" + tmp.filePath("body"), "-H", "Content-Type: multipart/form-data; boundary=b",
                QString("http://127.0.0.1:%1/run/scan").arg(port)});
    // The pid file appears only once the script runs, so stop() comes while it is still sleeping.
    ASSERT_TRUE(test::waitUntil([&] { return !test::readFile(run + "/script.pid").empty(); }));
    QElapsedTimer timer;
    timer.start();
    server->stop();
    // stop() returns well before the hang deadline instead of waiting out the 600-second sleep.
    EXPECT_LT(timer.elapsed(), test::hangDeadlineMs());
    const std::string pid = test::readFile(run + "/script.pid");
    EXPECT_TRUE(test::waitUntil([&] {
        return !QFile::exists(QString::fromStdString("/proc/" + pid.substr(0, pid.find('\n'))));
    }));
    // curl then finishes, since the request ends with the server.
    EXPECT_TRUE(test::waitUntil([&] { return curl.state() == QProcess::NotRunning; }));
}

namespace {

// A disk whose syncs return at once: thousands of stored files do not wait for the machine's
// disk (the syncs are the writer's own tests' business).
class QuickDisk : public files::FileSystem {
public:
    // Reporting 0 as success for every sync lets thousands of files be stored without waiting on
    // the real disk.
    int syncData(int, const QString &) override { return 0; }
    int syncFolder(int, const QString &) override { return 0; }
};

// The project's tree updates: every signal on which the window rebuilds its tree.
struct TreeUpdates {
    // Both signals raise the same counter, so one upload must emit exactly one of them in total.
    explicit TreeUpdates(Project &project) {
        QObject::connect(&project, &Project::changed, &context, [this] { ++count; });
        QObject::connect(&project, &Project::nodesChanged, &context, [this] { ++count; });
    }
    // Both connections hang on this receiver; its destruction disconnects them before count goes
    // away.
    QObject context;
    int count = 0;
};

// Part i is p<i>.bin holding the single letter 'a' + i % 26; for example p1.bin holds "b".
std::string manyParts(int count) {
    std::string body;
    for (int i = 0; i < count; ++i)
        body += filePart("P", "p" + std::to_string(i) + ".bin", std::string(1, char('a' + i % 26)),
                         "application/octet-stream");
    return body + closing();
}

} // namespace

// A project can carry links (someone else made it); an upload must never write through one.
// The run folder's own name and the project's path are printed escaped.
TEST_F(RunProcessTest, AnUploadThroughALinkIsRefusedAndTheScriptDoesNotRun) {
    struct Case {
        const char *name;
        const char *link;   // in the project folder
        const char *target; // in the outside folder
    } cases[] = {
        {"a link at the target", "run/scan/context.json", "secret.json"},
        {"the run folder is a link", "run/scan", "scan"},
        {"a folder on the way is a link", "run", "."},
    };
    for (const Case &c : cases) {
        QTemporaryDir other;
        // A project folder whose path a forged line could hide in.
        const QString root = other.filePath("pro\nject\x1b[2J");
        const QString outside = other.filePath("outside");
        ASSERT_TRUE(QDir().mkpath(root + "/run/scan"));
        ASSERT_TRUE(QDir().mkpath(outside + "/scan"));
        for (const QString &place : {root + "/run/scan", outside + "/scan"}) {
            ASSERT_TRUE(test::writeFile(place + "/run.sh",
                                        "touch \"" + other.path().toStdString() + "/ran\"\n"));
        }
        ASSERT_TRUE(test::writeFile(outside + "/secret.json", "the user's own file"));
        // For the folder cases the real folder is removed so the link can take its place;
        // context.json does not exist yet, so it is linked directly.
        if (c.link != std::string("run/scan/context.json")) {
            ASSERT_TRUE(QDir(root + "/" + c.link).removeRecursively()) << c.name;
        }
        const QString link = root + "/" + c.link;
        // With "run" linked to the outside folder itself, root/run/scan resolves to outside/scan.
        ASSERT_TRUE(QFile::link(outside + "/" + c.target, link)) << c.name;
        auto receiver = Project::create();
        receiver->setProjectURL(QUrl::fromLocalFile(root));
        selected.setProject(receiver);

        test::SaidLines said;
        const Answer a = post(
            "/run/scan",
            filePart("CTX", "context.json", "{\"from\":\"net\"}", "application/json") + closing());
        EXPECT_EQ(a.body, kNotDone) << c.name;
        EXPECT_FALSE(QFile::exists(other.filePath("ran"))) << c.name;
        EXPECT_EQ(test::readFile(outside + "/secret.json"), "the user's own file") << c.name;
        EXPECT_FALSE(QFile::exists(outside + "/scan/context.json")) << c.name;
        EXPECT_FALSE(QFile::exists(outside + "/run")) << c.name;
        // Exactly one printed line must equal the escaped refusal for the link's path, and no line
        // may hold an ESC.
        const std::string refused = printable(files::refusedLinkError(link)).toStdString();
        const std::vector<std::string> lines = said.lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), refused), 1)
            << c.name << ": one line names " << refused;
        for (const std::string &line : lines)
            EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
    QDir::setCurrent(folder);
}

TEST_F(RunProcessTest, TheRunFolderAndItsFilesGetFixedModesWhateverTheUmask) {
    // With umask 0, default modes would be writable by everyone; the modes expected below show the
    // code sets them itself.
    const test::Umask open(0);
    const QString fresh = folder + "/run/fresh";
    EXPECT_EQ(post("/run/fresh", filePart("CAM", "cam.jpg", "x") + closing()).code, "200");
    EXPECT_EQ(test::modeOf(fresh), 0755u);
    // Only the owner may execute the script.
    EXPECT_EQ(test::modeOf(fresh + "/run.sh"), 0744u);
    EXPECT_EQ(test::modeOf(fresh + "/call.json"), 0644u);
    EXPECT_EQ(test::modeOf(fresh + "/result.json"), 0644u);
    EXPECT_EQ(test::modeOf(fresh + "/cam.jpg"), 0644u);
}

TEST_F(RunProcessTest, AnUploadOfManyTinyPartsIsOneTreeUpdate) {
    // 15000 is far above the default limit of 1000, so the limit is raised for this test.
    constexpr int kParts = 15000;
    settings::setValue(settings::fileServerPartLimit, kParts);
    script("true\n");
    QuickDisk quick;
    const test::TestDisk::Plays plays(disk, quick);
    TreeUpdates updates(*project);
    const Answer a = post("/run/scan", manyParts(kParts));
    // Restored before the assertions, so a failing ASSERT cannot leave the raised limit in place.
    settings::setValue(settings::fileServerPartLimit,
                       settings::defaultValue(settings::fileServerPartLimit));
    EXPECT_EQ(a.code, "200");
    // All 15000 nodes arrive as a single tree update.
    EXPECT_EQ(updates.count, 1);
    const NodePtr scan = project->node("run/scan");
    ASSERT_TRUE(scan && scan->children());
    EXPECT_EQ(scan->children()->size(), size_t(kParts) + 3); // and call.json, run.sh, result.json
    EXPECT_EQ(test::readFile(run + "/p14999.bin"), "x");     // 14999 % 26 = 23
    // The nodes were made beside their files, on the server's thread: they must come out as the
    // main thread would have made them.
    const NodePtr last = project->node("run/scan/p14999.bin");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->relPath(), "run/scan/p14999.bin");
    EXPECT_EQ(last->thread(), QCoreApplication::instance()->thread());
}

TEST_F(RunProcessTest, ARequestOverThePartLimitIsRefusedAndStoresNothing) {
    script("touch run/scan/ran\n");
    EXPECT_EQ(settings::defaultValue(settings::fileServerPartLimit).toInt(), 1000);
    // 1001 parts, one over the default, get 413 and the run folder is not even created.
    EXPECT_EQ(post("/run/fresh", manyParts(1001)).code, "413");
    EXPECT_FALSE(QFile::exists(folder + "/run/fresh"));

    // With a limit of 2, three parts are refused and two pass, so the limit itself is allowed.
    settings::setValue(settings::fileServerPartLimit, 2);
    EXPECT_EQ(post("/run/scan", manyParts(3)).code, "413");
    EXPECT_EQ(runFiles(), (QStringList{"result.json", "run.sh"}));
    // The refused request added no nodes to the project.
    EXPECT_TRUE(project->nodes().empty());
    EXPECT_EQ(post("/run/scan", manyParts(2)).code, "200");
    settings::setValue(settings::fileServerPartLimit,
                       settings::defaultValue(settings::fileServerPartLimit));
    EXPECT_TRUE(QFile::exists(run + "/ran"));
    EXPECT_EQ(test::readFile(run + "/p1.bin"), "b");
}

// The files are in place when only the folder sync fails: the upload is written, its durability
// not confirmed, and a run folder made in that state is finished (its script runs).
TEST_F(RunProcessTest, AFolderThatDoesNotSyncLeavesTheUploadWrittenAndTheRunFolderFinished) {
    test::SaidLines said;
    Answer a;
    {
        // Only folder syncs under run/fresh fail with EIO; file writes still succeed.
        test::FailingDisk failing(disk, test::FailingDisk::Step::syncFolder, EIO,
                                  QStringLiteral("run/fresh"));
        a = post("/run/fresh", filePart("CAM", "cam.jpg", jpeg) + closing());
        EXPECT_GE(failing.failures(), 2); // the templates, then the upload
    }
    // The answer is the one a new run folder's template script writes, so the script ran.
    EXPECT_EQ(a.body, R"({"items":[],"tasks":[{"do":"say","text":"run fresh done"}]})");
    EXPECT_EQ(test::readFile(folder + "/run/fresh/cam.jpg"), jpeg);
    // The owner's execute bit is set even though the folder did not sync.
    EXPECT_EQ(test::modeOf(folder + "/run/fresh/run.sh") & 0100, 0100u);
    EXPECT_TRUE(said.containsText("written, durability not confirmed"));
    EXPECT_FALSE(said.contains("write body failed"));
    EXPECT_FALSE(said.containsText("failed to write file"));
    const NodePtr fresh = project->node("run/fresh");
    ASSERT_TRUE(fresh && fresh->children());
    // Four children: cam.jpg plus call.json, run.sh and result.json.
    EXPECT_EQ(fresh->children()->size(), 4u);
    EXPECT_TRUE(project->node("run/fresh/run.sh")->json());
}
