// The run-process route end to end: curl posts multipart bodies to the file server on 127.0.0.1.
#include "server/RunProcess.h"
#include "platform/settings/Settings.h"
#include "server/FileDataDecoder.h"
#include "server/FileServer.h"
#include "support/FailingDisk.h"
#include "support/Loopback.h"
#include "support/TestSupport.h"
#include "workspace/Project.h"
#include "workspace/Selected.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace vv;
using namespace std::chrono_literals;

namespace {

const std::string kBoundary(FileDataDecoder::kBoundary);
const std::string kNotDone = R"({"items":[],"tasks":[{"do":"say","text":"not done"}]})";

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

struct Answer {
    int exitCode = -1;
    std::string code;
    std::string body;
};

struct RunProcessTest : ::testing::Test {
    QTemporaryDir dir;
    QString folder;
    QString run;
    std::shared_ptr<Project> project = Project::create();
    Selected selected;
    uint16_t port = test::freeLoopbackPort();
    std::unique_ptr<FileServer> server;
    std::string jpeg;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath("project");
        run = folder + "/run/scan";
        ASSERT_TRUE(QDir().mkpath(run));
        project->setProjectURL(QUrl::fromLocalFile(folder));
        selected.setProject(project);
        for (int i = 0; i < 4096; ++i)
            jpeg.push_back(char((i * 31) ^ (i >> 3)));
        jpeg += "\r\n--" + kBoundary.substr(0, 12) + "\r\n--\n";
        server = std::make_unique<FileServer>(folder, "127.0.0.1", port, false,
                                              selected.projectProvider());
        server->setEventLoops(2);
        server->start();
        ASSERT_TRUE(test::waitUntil([&] { return server->isRunning(); }));
    }
    void TearDown() override {
        server->stop();
        settings::setValue(settings::runScriptTimeout,
                           settings::defaultValue(settings::runScriptTimeout));
    }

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
        for (const QString &h : headers)
            args << "-H" << h;
        args << QString::fromStdString("http://127.0.0.1:" + std::to_string(port) + target);
        QProcess curl;
        curl.start("curl", args);
        EXPECT_TRUE(curl.waitForStarted(test::hangDeadlineMs()));
        EXPECT_TRUE(test::waitUntil([&] { return curl.state() == QProcess::NotRunning; }));
        Answer a;
        a.exitCode = curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1;
        a.code = curl.readAllStandardOutput().toStdString();
        a.body = test::readFile(tmp.filePath("answer"));
        return a;
    }

    QStringList runFiles() const { return QDir(run).entryList(QDir::Files, QDir::Name); }
};

} // namespace

// The script runs in the project folder: it names the uploaded files by their place in the
// project, as the device's scripts do.
TEST_F(RunProcessTest, StoresTheFilesRunsTheScriptAndAnswersItsResult) {
    script("print -r -- \"$PWD\" > run/scan/where.txt\n"
           "print '{\"tasks\":[{\"do\":\"say\",\"text\":\"got '$(wc -c < run/scan/cam.jpg | tr -d "
           "' ')' "
           "bytes\"}],\"extra\":1}' > run/scan/result.json\n");
    test::SaidLines said;
    Answer a = post("/run/scan", filePart("CAM", "cam.jpg", jpeg) + closing(),
                    "multipart/form-data; boundary=anything", {"Authorization: Bearer s3cret"});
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
    EXPECT_EQ(test::readFile(run + "/where.txt"),
              QDir(folder).canonicalPath().toStdString() + "\n");
    const NodePtr cam = project->node("run/scan/cam.jpg");
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->type(), "Image");
}

TEST_F(RunProcessTest, AnswersNotDoneWhenTheScriptOrItsResultFails) {
    script("print oops >&2\nexit 1\n");
    EXPECT_EQ(post("/run/scan", filePart("CAM", "cam.jpg", "x") + closing()).body, kNotDone);
    EXPECT_EQ(test::readFile(run + "/cam.jpg"), "x");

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
        test::FailingDisk disk(test::FailingDisk::Step::write, ENOSPC, QStringLiteral("depth.png"));
        answer = post("/run/scan", filePart("CAM", "cam.jpg", jpeg) +
                                       filePart("DEPTH", "depth.png", "new depth", "image/png") +
                                       filePart("NOTE", "note.txt", "n", "text/plain") + closing())
                     .body;
    }
    EXPECT_EQ(answer, kNotDone);
    EXPECT_FALSE(QFile::exists(run + "/ran"));
    EXPECT_EQ(test::readFile(run + "/depth.png"), "old depth");
    EXPECT_FALSE(QFile::exists(run + "/note.txt"));
    EXPECT_TRUE(said.contains("write body failed"));
    EXPECT_TRUE(said.containsText("No space left on device: "));
}

TEST_F(RunProcessTest, RefusesRequestsAndNamesThatCouldLeaveTheFolder) {
    script("touch run/scan/ran\n");
    const std::string good = filePart("CAM", "cam.jpg", "x") + closing();
    EXPECT_EQ(post("/run/scan", good, std::nullopt).code, "400");
    EXPECT_EQ(post("/run/scan", good, "multipart/form-data; charset=utf-8; boundary=b").code,
              "400");
    for (const char *target : {"/run/..", "/run/%2e%2e", "/run/..%2Fscan", "/run/scan%2F..",
                               "/run/x%3Btouch%20pwned", "/run/%24(touch%20pwned)"}) {
        const Answer a = post(target, good);
        EXPECT_TRUE(a.code == "400" || a.code == "404") << target << " " << a.code;
    }
    EXPECT_EQ(post("/run/scan", filePart("CAM", "run.sh", "rm -rf ~") + closing()).code, "400");
    EXPECT_EQ(post("/run/scan", filePart("CAM", "../cam.jpg", "x") + closing()).code, "400");
    EXPECT_EQ(post("/run/scan", filePart("CAM", "..", "x") + closing()).code, "400");
    EXPECT_EQ(post("/run/scan", "--" + kBoundary + "\r\nno header\r\n\r\nx\r\n" + closing()).code,
              "500");

    EXPECT_FALSE(QFile::exists(run + "/ran"));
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
    const std::string body =
        filePart("CAM", "../a\n" + forged + "\x1b[2J.jpg", "x", "image/jpeg\x1b]0;title\x07") +
        closing();
    test::SaidLines said;
    const std::string answer = test::rawExchange(
        port, "POST /run/scan?n=\xc2\x85x\xc2\x9b"
              "2J HTTP/1.1\r\nHost: x\r\n"
              "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 ")) << answer;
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
    EXPECT_TRUE(test::waitUntil([&] {
        return !QFile::exists(QString::fromStdString("/proc/" + pid.substr(0, pid.find('\n'))));
    }));
}

TEST_F(RunProcessTest, WithoutAProjectFolderNothingIsStored) {
    script("touch run/scan/ran\n");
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
    ASSERT_TRUE(test::waitUntil([&] { return !test::readFile(run + "/script.pid").empty(); }));
    QElapsedTimer timer;
    timer.start();
    server->stop();
    EXPECT_LT(timer.elapsed(), test::hangDeadlineMs());
    const std::string pid = test::readFile(run + "/script.pid");
    EXPECT_TRUE(test::waitUntil([&] {
        return !QFile::exists(QString::fromStdString("/proc/" + pid.substr(0, pid.find('\n'))));
    }));
    EXPECT_TRUE(test::waitUntil([&] { return curl.state() == QProcess::NotRunning; }));
}
