// The project window's detail toolbar, start-up task and quit hook: what the buttons allow and
// send against a simulated device on loopback, what the start-up task sets and starts, and that
// quitting stops each project's file server.
#include "DeviceSimulator.h"
#include "app/ContentView.h"
#include "app/DetailPane.h"
#include "app/DocumentWindow.h"
#include "app/ProjectView.h"
#include "app/SnapshotsView.h"
#include "app/ToolWindow.h"
#include "app/VavoziriApp.h"
#include "peerlink/AppPeerList.h"
#include "peerlink/ReceiveDispatcher.h"
#include "peerlink/SnapshotList.h"
#include "peerlink/VeltoVR.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "server/FileServer.h"
#include "server/InterfaceAddresses.h"
#include "support/AppFixture.h"
#include "support/Dialogs.h"
#include "support/FakeDesktop.h"
#include "support/Loopback.h"
#include "support/SettingsStore.h"
#include "support/TestAppContext.h"
#include "support/TestSupport.h"
#include "workspace/ProjectNode.h"
#include "workspace/ProjectScaffolds.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace vv;
using namespace std::chrono_literals;

namespace {

NodePtr findNode(const NodeList &nodes, const QString &type) {
    for (const NodePtr &node : nodes) {
        if (node->type() == type)
            return node;
        if (node->children())
            if (NodePtr found = findNode(*node->children(), type))
                return found;
    }
    return nullptr;
}

class ProjectToolbar : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        settings::setValue(settings::autoConnect, false);
    }
    void TearDown() override {
        AppFixture::TearDown();
        devices_.clear();
    }

    devsim::DeviceSimulator &acceptedDevice() {
        devsim::Options o;
        o.name = QStringLiteral("Tablet");
        devices_.push_back(std::make_unique<devsim::DeviceSimulator>(o));
        devsim::DeviceSimulator &device = *devices_.back();
        EXPECT_TRUE(device.start());
        settings::setValue(settings::acceptedPeers, QStringList{device.identity()});
        settings::setValue(settings::peerUnicastTargets,
                           QStringLiteral("127.0.0.1:%1").arg(device.beaconPort()));
        return device;
    }

    std::vector<std::unique_ptr<devsim::DeviceSimulator>> devices_;
};

} // namespace

TEST(ProjectToolbarHelp, EachNodeTypeOpensItsPage) {
    const QString site = settings::stringValue(settings::documentationSite);
    const std::vector<std::pair<const char *, QString>> cases = {
        {"Project", "/ar/docu/index.html"},
        {"Action", "/ar/docu/actions.html"},
        {"Actions", "/ar/docu/actions.html"},
        {"Extensions", "/ar/docu/extensions.html"},
        {"Catalog", "/ar/docu/extensions.html#catalog-extension"},
        {"Curations", "/ar/docu/extensions.html#curation-extension"},
        {"Assets", "/ar/docu/assets.html"},
        {"Image", ""},
        {"Model", ""},
        {"Document", ""},
    };
    for (const auto &[type, page] : cases) {
        NodePtr node = ProjectNode::create(QStringLiteral("n"), NodeType::unknown);
        node->setType(QString::fromLatin1(type));
        EXPECT_EQ(ContentView::helpAddress(node.get()), site + page) << type;
    }
    EXPECT_EQ(ContentView::helpAddress(nullptr), site);
}

// Without a browser the window says so, with the address to copy: nothing happens silently.
TEST_F(ProjectToolbar, HelpWithoutABrowserOffersTheAddressToCopy) {
    test::FakeDesktop &desktop = context_.fakeDesktop();
    desktop.openSucceeds = false;
    DocumentWindow *window = openSavedProject();
    window->contentView()->helpAction()->trigger();
    const QString site = settings::stringValue(settings::documentationSite);
    QMessageBox *box = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        box = window->findChild<QMessageBox *>(QStringLiteral("unhandled"));
        return box && box->isVisible();
    }));
    EXPECT_EQ(box->informativeText(), site);
    box->findChild<QPushButton *>(QStringLiteral("copy"))->click();
    EXPECT_EQ(desktop.copied, QStringList{site});
}

TEST_F(ProjectToolbar, WithoutSelectionOrDeviceOnlyHelpIsEnabled) {
    test::FakeDesktop &desktop = context_.fakeDesktop();
    ContentView *view = openSavedProject()->contentView();
    EXPECT_EQ(view->detail()->text(), QStringLiteral("nothing selected"));
    EXPECT_FALSE(view->externalEditorAction()->isEnabled());
    EXPECT_FALSE(view->runAction()->isEnabled());
    EXPECT_TRUE(view->helpAction()->isEnabled());
    for (QAction *device : {view->clearAction(), view->snapshotAction(), view->repeatAction()})
        EXPECT_FALSE(device->isEnabled()) << device->toolTip().toStdString();

    view->helpAction()->trigger();
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened[0].toString(), settings::stringValue(settings::documentationSite));

    // A folder node has no text and nothing to run.
    addAction(*view->project());
    const NodePtr folder = findNode(view->project()->nodes(), QStringLiteral("Actions"));
    ASSERT_TRUE(folder);
    view->selectNode(folder);
    EXPECT_FALSE(view->externalEditorAction()->isEnabled());
    EXPECT_FALSE(view->runAction()->isEnabled());
}

TEST_F(ProjectToolbar, ThePortHeldByAnotherProgramShowsAsRunningButNotAsOurServer) {
    QTcpServer other; // fails only when something else holds the port already, which is the same
    other.listen(QHostAddress::LocalHost, serverPort());
    ContentView *view = openSavedProject()->contentView();
    view->selectNode(view->project()->nodes().front());
    auto *pane = qobject_cast<ProjectView *>(view->detail()->content());
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isServing());
    EXPECT_FALSE(pane->doServing());
    EXPECT_FALSE(pane->isOn()); // auto-connect is off here: no session
    // Another selection drops the pane.
    view->selectNode(nullptr);
    EXPECT_EQ(view->detail()->content(), nullptr);
}

TEST_F(ProjectToolbar, StartupTaskSetsTheServerURLEmptiesTheTemporaryFolderAndStartsTheLink) {
    settings::setValue(settings::useTLS, true);
    settings::setValue(settings::autoConnect, true);
    settings::setValue(settings::autoServe, true);
    test::writeFile(paths::temporaryFolder() + QStringLiteral("/left-over"), "x");

    // A server that already exists (not running) must be left alone: serve() is not called.
    DocumentWindow *window = app_->newDocument();
    ContentView *view = window->contentView();
    const ProjectPtr project = view->project();
    QDir().mkpath(folder_.filePath(QStringLiteral("p")));
    auto server =
        std::make_shared<FileServer>(folder_.filePath(QStringLiteral("p")),
                                     QStringLiteral("127.0.0.1"), test::freeLoopbackPort());
    project->setFileServer(server, [](FileServer &s) { s.stop(); });
    view->createProject();
    ASSERT_TRUE(test::waitUntil([&] { return context_.link.session() != nullptr; }));

    const QString port = QString::number(serverPort());
    EXPECT_EQ(project->localServer(), "https://127.0.0.1:" + port + "/");
    EXPECT_TRUE(project->useTLS());
    EXPECT_TRUE(QDir(paths::temporaryFolder()).isEmpty());
    EXPECT_EQ(project->fileServer(), server);
    EXPECT_NE(server->state(), FileServer::State::Running);

    // The task runs again when the split view appears again, with the current preferences.
    settings::setValue(settings::useTLS, false);
    window->hide();
    window->show();
    ASSERT_TRUE(test::waitUntil(
        [&] { return project->localServer() == "http://127.0.0.1:" + port + "/"; }));
    EXPECT_FALSE(project->useTLS());
}

// A project made with Create Project has no folder for the start-up task to serve; the first
// Save gives it one, and with serving on start the server starts then. The Save dialog of such a
// project starts among the user's documents.
TEST_F(ProjectToolbar, ANewProjectStartsSavingInTheDocumentsAndIsServedOnceItHasAFolder) {
    settings::setValue(settings::autoServe, true);
    DocumentWindow *window = app_->newDocument();
    ContentView *view = window->contentView();
    const ProjectPtr project = view->project();
    view->createProject();
    ASSERT_TRUE(test::waitUntil([&] { return !project->localServer().isEmpty(); }));
    EXPECT_EQ(project->fileServer(), nullptr);

    QTemporaryDir home;
    const QByteArray homeBefore = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    QDir(home.path()).mkdir(QStringLiteral("Documents"));
    QString shown;
    {
        const auto answer = test::answerNextDialog([&](QWidget *dialog) {
            if (auto *files = qobject_cast<QFileDialog *>(dialog))
                shown = files->directory().absolutePath();
            dialog->close();
        });
        EXPECT_FALSE(window->saveAs());
    }
    qputenv("HOME", homeBefore);
    EXPECT_EQ(shown, QDir(home.filePath(QStringLiteral("Documents"))).absolutePath());

    ASSERT_TRUE(window->saveTo(folder_.filePath(QStringLiteral("New.arproject"))));
    ASSERT_TRUE(project->fileServer());
    EXPECT_EQ(QDir(project->fileServer()->rootPath()).absolutePath(),
              QDir(folder_.path()).absolutePath());
    ASSERT_TRUE(test::waitUntil(
        [&] { return project->fileServer()->state() == FileServer::State::Running; }));
}

TEST_F(ProjectToolbar, DeviceButtonsFollowTheLinkAndSendToTheDevice) {
    devsim::DeviceSimulator &device = acceptedDevice();
    settings::setValue(settings::autoConnect, true);
    DocumentWindow *window = openSavedProject();
    ContentView *view = window->contentView();
    ASSERT_TRUE(test::waitUntil([this] { return context_.link.isConnected(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !device.connectedPeers().empty(); }));
    EXPECT_TRUE(view->clearAction()->isEnabled());
    EXPECT_TRUE(view->snapshotAction()->isEnabled());

    // Add an action and select it: it can run and be opened in an editor.
    const NodePtr action = addAction(*view->project());
    ASSERT_TRUE(action);
    view->selectNode(action);
    EXPECT_TRUE(view->runAction()->isEnabled());
    EXPECT_TRUE(view->externalEditorAction()->isEnabled());

    view->clearAction()->trigger();
    view->runAction()->trigger();
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto &r : device.received())
            if (r.type == QStringLiteral("RUN_AR_ACTION"))
                return true;
        return false;
    }));
    // Run sends the project's URL before the action (the device loads the action's files from it).
    const std::vector<QString> commands = device.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), QStringLiteral("CLEAR SCENE")),
              commands.end());
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(),
              QStringLiteral("LOCAL SERVER = http://127.0.0.1:%1/").arg(serverPort()));

    // Snap with no snapshot yet opens the inspector first; the device answers with a snapshot.
    view->snapshotAction()->trigger();
    EXPECT_NE(app_->toolWindow(QStringLiteral("inspector")), nullptr);
    ASSERT_TRUE(test::waitUntil(
        [&] { return device.commands().back() == QStringLiteral("GET SNAPSHOT"); }));

    // Repetitive snapshots: the repeat flag, the URL, the node, then a flash snapshot a second
    // later.
    view->repeatAction()->trigger();
    EXPECT_TRUE(context_.link.isRepeating());
    ASSERT_TRUE(test::waitUntil(
        [&] { return device.commands().back() == QStringLiteral("GET FLASHSHOT"); }));

    // The project node shows the project's settings, with the link on and the device involved.
    view->selectNode(view->project()->nodes().front());
    auto *settingsPane = qobject_cast<ProjectView *>(view->detail()->content());
    ASSERT_NE(settingsPane, nullptr);
    EXPECT_TRUE(settingsPane->isOn());
    EXPECT_EQ(settingsPane->multiSelection(), QSet<QString>{device.peerId()});
    EXPECT_FALSE(view->runAction()->isEnabled());

    // Losing the device's involvement disables the device buttons again.
    context_.peers.involve({});
    EXPECT_FALSE(view->clearAction()->isEnabled());
    EXPECT_FALSE(view->runAction()->isEnabled());
}

TEST_F(ProjectToolbar, TheInspectorStopsTheSeriesThatTheToolbarStarted) {
    devsim::DeviceSimulator &device = acceptedDevice();
    settings::setValue(settings::autoConnect, true);
    ContentView *view = openSavedProject()->contentView();
    ASSERT_TRUE(test::waitUntil([this] { return context_.link.isConnected(); }));

    view->repeatAction()->trigger();
    ToolWindow *inspector = app_->toolWindow(QStringLiteral("inspector"));
    ASSERT_NE(inspector, nullptr);
    auto *pane = inspector->findChild<SnapshotsView *>();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->repeatAction()->toolTip(), QStringLiteral("Stop"));
    // Each snapshot asks for the next one.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto c = device.commands();
        return std::count(c.begin(), c.end(), QStringLiteral("GET FLASHSHOT")) >= 2;
    }));
    const auto rows = [pane] { return pane->snapshotList()->model()->rowCount(); };
    EXPECT_GT(rows(), 0);

    const int shown = rows();
    pane->repeatAction()->trigger();
    EXPECT_FALSE(context_.link.isRepeating());
    EXPECT_EQ(pane->repeatAction()->toolTip(),
              QStringLiteral("Start repetitive Velto VR Snapshots"));
    // The request already on its way (or the one due to leave) brings one more snapshot, which
    // asks for none: once it is in and the delay of a repeat has passed, a command sent after it
    // reaches the device with no request before it (the link keeps the order).
    ASSERT_TRUE(test::waitUntil([&] { return rows() > shown; }));
    const auto arrived = std::chrono::steady_clock::now();
    const auto before = device.commands();
    ASSERT_TRUE(
        test::waitUntil([&] { return std::chrono::steady_clock::now() - arrived > 1500ms; }));
    view->clearAction()->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return device.commands().size() > before.size(); }));
    auto expected = before;
    expected.push_back(QStringLiteral("CLEAR SCENE"));
    EXPECT_EQ(device.commands(), expected);
}

TEST_F(ProjectToolbar, QuittingStopsEachProjectsFileServer) {
    std::vector<std::shared_ptr<FileServer>> servers;
    for (const QString &name : {QStringLiteral("One"), QStringLiteral("Two")}) {
        const ProjectPtr project = openSavedProject(name)->project();
        auto server = std::make_shared<FileServer>(
            project->localPath(), QStringLiteral("127.0.0.1"), test::freeLoopbackPort());
        project->setFileServer(server, [](FileServer &s) { s.stop(); });
        server->start();
        ASSERT_TRUE(test::waitUntil([&] { return server->state() == FileServer::State::Running; }));
        servers.push_back(server);
    }
    test::SaidLines said;
    EXPECT_TRUE(app_->quit());
    const auto lines = said.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("App Will Terminate")), 2);
    for (const auto &server : servers)
        EXPECT_NE(server->state(), FileServer::State::Running);
}
