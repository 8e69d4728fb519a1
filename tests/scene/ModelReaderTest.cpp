// Reading model files into nodes through the model reader program: GLB from memory and from disk,
// OBJ with its material and texture beside it, broken files, the importer's confinement to the
// model's own folder, and files that crash the model library or overrun the reader's limits.
#include "scene/ModelReader.h"

#include "support/GlbWriter.h"
#include "support/TestSupport.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/process/ChildProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace vv;

namespace {

std::string twoBoxes() {
    auto red = test::glbBox("RedBox", 1, 2, 3);
    red.color[0] = 1, red.color[1] = 0, red.color[2] = 0;
    red.translation[0] = 5;
    auto green = test::glbBox("GreenBox", 0.5f, 0.5f, 0.5f);
    green.color[0] = 0, green.color[1] = 1, green.color[2] = 0, green.color[3] = 0.5f;
    return test::makeGlb({red, green});
}

void expectTwoBoxes(const sg::NodePtr &root) {
    ASSERT_TRUE(root);
    const auto red = root->childNode("RedBox", true);
    const auto green = root->childNode("GreenBox", true);
    ASSERT_TRUE(red && green);
    EXPECT_NEAR(red->position().x, 5, 1e-6);
    ASSERT_TRUE(red->geometry());
    const sg::Vec3 size = red->geometry()->boundingBox().size();
    EXPECT_NEAR(size.x, 1, 1e-5);
    EXPECT_NEAR(size.y, 2, 1e-5);
    EXPECT_NEAR(size.z, 3, 1e-5);
    EXPECT_EQ(red->geometry()->mesh().elements.at(0).primitiveCount(), 12);
    EXPECT_EQ(red->geometry()->mesh().normals.size(), red->geometry()->mesh().positions.size());
    const QColor *c = red->geometry()->materials.at(0)->diffuse.color();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->red(), 255);
    EXPECT_EQ(c->green(), 0);
    const QColor *g = green->geometry()->materials.at(0)->diffuse.color();
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->alphaF(), 0.5, 0.01);
}

using Request = ModelReader::Request;

sg::NodePtr readFile(const QString &path, QString *error = nullptr) {
    auto result = ModelReader().read(Request::file(path));
    if (error)
        *error = result.error;
    return result.root;
}

sg::NodePtr readBytes(const QByteArray &bytes, const QString &name) {
    return ModelReader().read(Request::fromBytes(bytes, name)).root;
}

} // namespace

TEST(ModelReader, readsGlbFromMemoryAndFromDisk) {
    const std::string bytes = twoBoxes();
    expectTwoBoxes(readBytes(QByteArray::fromStdString(bytes), "boxes.glb"));

    QTemporaryDir dir;
    ASSERT_TRUE(test::writeFile(dir.filePath("boxes.glb"), bytes));
    expectTwoBoxes(readFile(dir.filePath("boxes.glb")));
}

TEST(ModelReader, readsObjWithMaterialAndTextureBesideIt) {
    QString error;
    const auto root = readFile(test::fixture("render/cube.obj"), &error);
    ASSERT_TRUE(root) << error.toStdString();
    sg::NodePtr cube;
    root->walk([&](const sg::NodePtr &n) {
        if (n->geometry())
            cube = n;
        return !cube;
    });
    ASSERT_TRUE(cube);
    const sg::Mesh &mesh = cube->geometry()->mesh();
    EXPECT_EQ(mesh.elements.at(0).primitiveCount(), 12); // six quads, triangulated
    EXPECT_EQ(mesh.texcoords.size(), mesh.positions.size());
    const auto &material = cube->geometry()->materials.at(0);
    EXPECT_EQ(material->name, "Checker");
    const auto *image = std::get_if<QImage>(&material->diffuse.contents);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(2, 2));
    EXPECT_EQ(image->pixelColor(0, 0), QColor(255, 0, 0));
}

// The reader asks the model library only for the steps a model needs: each model here needs a
// different one, and what it reads must still be whole triangles, lines and normals.
TEST(ModelReader, eachModelGetsTheStepsItNeeds) {
    auto bare = test::glbBox("Bare", 1, 1, 1);
    bare.normals.clear();
    struct Case {
        const char *name;
        std::string bytes;
        int triangles, lines;
    } cases[] = {
        {"bare.glb", test::makeGlb({bare}), 12, 0},
        {"pentagon.obj", "v 0 0 0\nv 2 0 0\nv 3 1 0\nv 1 2 0\nv -1 1 0\nf 1 2 3 4 5\n", 3, 0},
        {"mixed.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\nl 1 3\n", 2, 1},
        {"shared.stl",
         "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
         "endloop\nendfacet\nfacet normal 0 0 1\nouter loop\nvertex 1 0 0\nvertex 1 1 0\n"
         "vertex 0 1 0\nendloop\nendfacet\nendsolid s\n",
         2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = readBytes(QByteArray::fromStdString(c.bytes), c.name);
        ASSERT_TRUE(root);
        int triangles = 0, lines = 0, vertices = 0;
        root->walk([&](const sg::NodePtr &n) {
            if (!n->geometry())
                return true;
            const sg::Mesh &mesh = n->geometry()->mesh();
            for (const auto &element : mesh.elements) {
                if (element.type == sg::PrimitiveType::Triangles) {
                    triangles += element.primitiveCount();
                    EXPECT_EQ(mesh.normals.size(), mesh.positions.size());
                    vertices += int(mesh.positions.size());
                } else if (element.type == sg::PrimitiveType::Lines) {
                    lines += element.primitiveCount();
                } else {
                    ADD_FAILURE() << "a mesh of another kind of primitive";
                }
            }
            return true;
        });
        EXPECT_EQ(triangles, c.triangles);
        EXPECT_EQ(lines, c.lines);
        if (std::string_view(c.name) == "shared.stl") {
            EXPECT_EQ(vertices, 4) << "the corners the two triangles share are one vertex each";
        }
    }
}

TEST(ModelReader, brokenAndMissingFilesGiveNoNodeAndAReason) {
    QString error;
    EXPECT_FALSE(readFile(test::fixture("render/broken.glb"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(readFile(test::fixture("render/missing.glb"), &error));
    EXPECT_FALSE(readBytes("<html><body>404 Not Found</body></html>", "model.glb"));
    EXPECT_FALSE(readBytes({}, "model.obj"));
}

TEST(ModelReader, readsNoFileOutsideTheModelsFolder) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("model");
    const std::string outsideMaterial = "newmtl Secret\nKd 0 1 0\n";
    ASSERT_TRUE(test::writeFile(dir.filePath("secret.mtl"), outsideMaterial));
    const std::string obj =
        "mtllib ../secret.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Secret\nf 1 2 3\n";
    ASSERT_TRUE(test::writeFile(dir.filePath("model/escape.obj"), obj));

    for (const auto &root : {readFile(dir.filePath("model/escape.obj")),
                             readBytes(QByteArray::fromStdString(obj), "escape.obj")}) {
        ASSERT_TRUE(root);
        bool green = false;
        root->walk([&](const sg::NodePtr &n) {
            if (n->geometry())
                for (const auto &m : n->geometry()->materials)
                    if (const QColor *c = m->diffuse.color(); c && *c == QColor(0, 255, 0))
                        green = true;
            return true;
        });
        EXPECT_FALSE(green) << "the material file outside the model's folder was read";
    }
}

TEST(ModelReader, usdAndSceneKitFilesAreKnownUnreadable) {
    for (const char *name : {"a.usdz", "b.USD", "c.usda", "d.usdc", "e.scn"})
        EXPECT_TRUE(ModelReader::isUnreadableOnLinux(name)) << name;
    for (const char *name : {"a.glb", "b.obj", "usdz.dae", "scn"})
        EXPECT_FALSE(ModelReader::isUnreadableOnLinux(name)) << name;
}

// Files that crash the model library or make it allocate gigabytes stop only the reader program:
// the read fails with the reason, and the next read works.
TEST(ModelReader, craftedFilesStopOnlyTheReaderProgram) {
    struct Case {
        const char *file;
        QString error;
    } cases[] = {
        {"models/null-read.dae", "the model reader stopped (signal 11)"},
        {"models/huge-accessor.glb", "the model reader needs more than 2048 MB"},
    };
    ModelReader reader;
    for (const Case &c : cases) {
        const QString path = test::fixture(c.file);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const Request &request :
             {Request::file(path), Request::fromBytes(file.readAll(), path),
              Request::fileAlone(path, path)}) {
            const auto result = reader.read(request);
            EXPECT_FALSE(result.root) << c.file;
            EXPECT_TRUE(result.readerStopped) << c.file;
            EXPECT_EQ(result.error, c.error) << c.file;
        }
        expectTwoBoxes(
            reader.read(Request::fromBytes(QByteArray::fromStdString(twoBoxes()), "boxes.glb"))
                .root);
    }
}

// What the application says when the reader program fails in each way it can.
TEST(ModelReader, eachWayTheReaderProgramFailsHasItsReason) {
    const QByteArray boxes = QByteArray::fromStdString(twoBoxes());
    struct Case {
        const char *name;
        ModelReaderOptions options;
        QString error;
        bool stopped;
    } cases[] = {
        {"memory limit",
         {{}, 256, 30, 1, {"--exceed-for-test", "memory"}},
         "the model reader needs more than 256 MB",
         true},
        // The wall clock only catches a hang here: the CPU limit comes first however few of
        // the machine's cores the program gets.
        {"time limit",
         {{}, 2048, 1, 1, {"--exceed-for-test", "time"}, 2, 600, 300},
         "the model reader took longer than 1 s",
         true},
        {"no network",
         {{}, 2048, 30, 1, {"--exceed-for-test", "network"}},
         "no socket: Permission denied",
         false},
        {"no program",
         {"/nonexistent/vavoziri-modelreader", 2048, 30, 1, {}},
         "the model reader could not be started (No such file or directory)",
         true},
        {"an answer of another program", {"/bin/echo", 2048, 30, 1, {}}, {}, true},
        {"a failing program",
         {"/bin/false", 2048, 30, 1, {}},
         "the model reader stopped (exit status 1)",
         true},
        {"a failing program with its words",
         {{}, 2048, 30, 1, {"--no-such-option", "x"}},
         "the model reader stopped (exit status 2) (usage: vavoziri-modelreader --memory-mb N "
         "--cpu-seconds N (--file PATH | --stdin NAME [--input PATH]))",
         true},
    };
    // The same through a spare started ahead: it takes its limits from its header. A program
    // that is not a reader never says it is ready, and a program is started for the read.
    for (const bool ahead : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(ahead ? "a spare started ahead" : "a program started for the read");
            ModelReader reader(c.options);
            if (ahead)
                reader.prepare();
            const auto result = reader.read(Request::fromBytes(boxes, "boxes.glb"));
            EXPECT_FALSE(result.root) << c.name;
            EXPECT_EQ(result.readerStopped, c.stopped) << c.name;
            EXPECT_EQ(result.spare, ahead && c.options.program.isEmpty()) << c.name;
            if (!c.error.isEmpty())
                EXPECT_EQ(result.error, c.error) << c.name;
            else
                EXPECT_TRUE(result.error.startsWith("the model reader gave a malformed answer ("))
                    << c.name << ": " << result.error.toStdString();
        }
    }
}

// Several models are read at once, each by a program of its own, and every completion comes on
// the main thread with its own model.
TEST(ModelReader, readsSeveralModelsAtOnce) {
    ModelReader reader({{}, 2048, 30, 2, {}});
    std::map<int, sg::NodePtr> done;
    const QByteArray crash =
        QByteArray::fromStdString(test::readFile(test::fixture("models/null-read.dae")));
    for (int i = 0; i < 6; ++i) {
        auto box = test::glbBox("Box" + std::to_string(i), 1, 1, 1);
        const QByteArray bytes = i == 3 ? crash : QByteArray::fromStdString(test::makeGlb({box}));
        reader.readAsync(Request::fromBytes(bytes, i == 3 ? "crash.dae" : "box.glb"),
                         [&done, i](ModelReader::Result r) {
                             EXPECT_TRUE(isMainThread());
                             done[i] = r.root;
                         });
    }
    ASSERT_TRUE(test::waitUntil([&] { return done.size() == 6; }));
    for (int i = 0; i < 6; ++i) {
        if (i == 3) {
            EXPECT_FALSE(done[i]);
            continue;
        }
        ASSERT_TRUE(done[i]) << i;
        EXPECT_TRUE(done[i]->childNode(QString("Box%1").arg(i), true)) << i;
    }
}

namespace {

// The child processes of this process whose command line holds `argument` (a program started
// but not yet past its exec still carries this process's command line, so it is not counted).
int childrenRunningWith(const QByteArray &argument) {
    const QByteArray self = QByteArray::number(qint64(getpid()));
    int count = 0;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        name.toLongLong(&isPid);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
        if (!isPid || !stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: comm may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (after.size() < 2 || after[1] != self)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(name));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(argument))
            ++count;
    }
    return count;
}

} // namespace

// A reader that goes away (as the application's does when it quits) stops the reads under way
// at once, instead of leaving the application waiting for their time limit; their completions
// never run.
TEST(ModelReader, goingAwayStopsTheReadsUnderWay) {
    bool completed = false;
    {
        ModelReader reader({{}, 2048, 20, 2, {"--exceed-for-test", "time"}});
        for (int i = 0; i < 3; ++i)
            reader.readAsync(Request::fromBytes("x", "x.glb"),
                             [&](ModelReader::Result) { completed = true; });
        // Both reads it runs at once have started their program.
        ASSERT_TRUE(test::waitUntil([] { return childrenRunningWith("--exceed-for-test") == 2; }));
    }
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    EXPECT_LT(clock.elapsed(), 10000);
    test::processPendingEvents();
    EXPECT_FALSE(completed);
}

// The CPU-time limit of a read fits the file: a floor for small files, two seconds a megabyte
// above it (a 50 MB GLB of 1.4 million vertices needed 16 s and more under load, past the old fixed
// 30 s), and a ceiling. The reader program is given the limit of its own file.
TEST(ModelReader, theCpuTimeLimitGrowsWithTheFile) {
    constexpr qint64 MB = 1024 * 1024;
    const ModelReaderOptions options;
    const std::pair<qint64, unsigned> cases[] = {
        {-1, 30},          {0, 30},         {MB, 30},         {15 * MB, 30},
        {15 * MB + 1, 31}, {16 * MB, 32},   {50 * MB, 100},   {66 * MB, 132},
        {299 * MB, 598},   {300 * MB, 600}, {4096 * MB, 600}, {qint64(1) << 50, 600},
    };
    for (const auto &[bytes, seconds] : cases)
        EXPECT_EQ(options.cpuSeconds(bytes), seconds) << bytes << " bytes";

    // A stand-in for the program that says what it was given.
    QTemporaryDir dir;
    const QString program = dir.filePath("reader");
    ASSERT_TRUE(test::writeFile(program, "#!/bin/sh\necho \"$@\" >&2\nexit 1\n"));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    QFile model(dir.filePath("big.glb"));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly) && model.resize(20 * MB));
    model.close();
    const auto result = ModelReader({program, 2048, 30, 1, {}})
                            .read(Request::fileAlone(model.fileName(), "big.glb"));
    EXPECT_EQ(result.error, "the model reader stopped (exit status 1) (--memory-mb 2048 "
                            "--cpu-seconds 40 --stdin big.glb)");
}

// A read served by a spare gives what a program started for it gives, for each way a model is
// handed over; the spare is used once, and another one waits after the read.
TEST(ModelReader, aSpareReadsAsAProgramStartedForTheRead) {
    QTemporaryDir dir;
    const std::string boxes = twoBoxes();
    ASSERT_TRUE(test::writeFile(dir.filePath("boxes.glb"), boxes));
    const QByteArray broken = "<html><body>404 Not Found</body></html>";
    const Request requests[] = {
        Request::fromBytes(QByteArray::fromStdString(boxes), "boxes.glb"),
        Request::file(dir.filePath("boxes.glb")),
        Request::fileAlone(dir.filePath("boxes.glb"), "boxes.glb"),
        Request::fromBytes(broken, "model.glb"),
        Request::fileAlone(test::fixture("models/null-read.dae"), "null-read.dae"),
    };
    for (const Request &request : requests) {
        SCOPED_TRACE((request.path + " " + request.name).toStdString());
        const auto fresh = ModelReader().read(request);
        EXPECT_FALSE(fresh.spare);
        ModelReader reader;
        reader.prepare();
        const qint64 spare = reader.spareProcessId();
        ASSERT_NE(spare, 0);
        const auto ahead = reader.read(request);
        EXPECT_TRUE(ahead.spare);
        EXPECT_EQ(ahead.error, fresh.error);
        EXPECT_EQ(ahead.readerStopped, fresh.readerStopped);
        EXPECT_EQ(bool(ahead.root), bool(fresh.root));
        if (request.name == "boxes.glb")
            expectTwoBoxes(ahead.root);
        EXPECT_NE(reader.spareProcessId(), 0);
        EXPECT_NE(reader.spareProcessId(), spare);
    }
}

// A spare that ended while it waited (killed, or out of memory) is not used: the read starts a
// program of its own and succeeds, and a new spare takes its place.
TEST(ModelReader, aSpareThatDiedBeforeUseIsReplaced) {
    const auto killAndWait = [](pid_t pid) {
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        ASSERT_TRUE(test::waitUntil([&] {
            siginfo_t info{};
            return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == pid;
        })) << "the killed spare never ended";
    };
    const QByteArray boxes = QByteArray::fromStdString(twoBoxes());
    ModelReader reader;
    reader.prepare();
    const pid_t first = pid_t(reader.spareProcessId());
    killAndWait(first);
    // Found dead by the read.
    const auto result = reader.read(Request::fromBytes(boxes, "boxes.glb"));
    EXPECT_FALSE(result.spare);
    expectTwoBoxes(result.root);
    const pid_t second = pid_t(reader.spareProcessId());
    EXPECT_NE(second, 0);
    EXPECT_NE(second, first);
    // Found dead when a model is about to come.
    killAndWait(second);
    reader.prepare();
    EXPECT_NE(reader.spareProcessId(), 0);
    EXPECT_NE(reader.spareProcessId(), second);
    const auto again = reader.read(Request::fromBytes(boxes, "boxes.glb"));
    EXPECT_TRUE(again.spare);
    expectTwoBoxes(again.root);
}

// What a spare makes of its header: limits and a name before the model's bytes, and anything
// else refused with its reason before any byte of a model is read.
TEST(ModelReader, aSpareTakesItsOptionsFromItsHeaderAndRefusesABadOne) {
    // Words each ended by a zero byte; a header has an empty word after them.
    const auto words = [](std::initializer_list<const char *> list) {
        QByteArray out;
        for (const char *word : list)
            out += QByteArray(word) + '\0';
        return out;
    };
    const QByteArray options = words({"--memory-mb", "2048", "--cpu-seconds", "30"});
    const QByteArray end(1, '\0');
    QByteArray manyWords;
    for (int i = 0; i < 9; ++i)
        manyWords += words({"--memory-mb", "2048"});
    struct Case {
        const char *name;
        QByteArray input;
        int exitCode;
        QByteArray said; // on standard error
    } cases[] = {
        {"a header and a model",
         options + words({"--stdin", "boxes.glb"}) + end + QByteArray::fromStdString(twoBoxes()),
         0,
         {}},
        {"nothing: not needed after all", {}, 0, {}},
        {"no end", options, 2, "malformed header"},
        {"too long", QByteArray(20 * 1024, 'x'), 2, "malformed header"},
        {"too many words", manyWords + end, 2, "malformed header"},
        {"no source", options + end, 2, "usage:"},
        {"a word without its value", words({"--memory-mb"}) + end, 2, "usage:"},
        {"an unknown option", options + words({"--stdin", "a.glb", "--x", "y"}) + end, 2, "usage:"},
    };
    const QByteArray ready = "VVMR ready\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChildRun run;
        run.program = ModelReader::installedProgram();
        run.arguments = {"--spare"};
        run.input = c.input;
        run.inputPipe = true;
        const ChildResult result = runChild(run);
        ASSERT_EQ(result.outcome, ChildResult::Outcome::Exited);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.error.toStdString();
        if (c.exitCode == 0 && !c.input.isEmpty()) {
            EXPECT_TRUE(result.output.startsWith(ready + "VVMA"));
        } else {
            EXPECT_EQ(result.output, ready);
        }
        EXPECT_TRUE(result.error.contains(c.said)) << result.error.toStdString();
    }
}
