// The project pane: the hint or QR code under the form, fields writing the project, revealing
// the folder, the auto-connect switch against the real link (loopback, no multicast), involving
// selected devices with the confirmation of devices never accepted, the ARlog group, and the
// file-server switches.
#include "app/ProjectView.h"
#include "peerlink/AppPeerList.h"
#include "peerlink/VeltoVR.h"
#include "platform/settings/Settings.h"
#include "scene/QRCode.h"
#include "server/FileServer.h"
#include "support/Dialogs.h"
#include "support/FakeDesktop.h"
#include "support/Loopback.h"
#include "support/ProjectFolder.h"
#include "support/TestAppContext.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"
#include "workspace/ProjectNode.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;

namespace vv {
namespace {

// Builds a peer whose identity is the hex SHA-256 of its id, so each id gets its own stable
// identity and two calls with the same id agree. A test can clear the identity afterwards to model
// a device with nothing to accept.
AppPeer device(const QString &id, const QString &name) {
    AppPeer p;
    p.peer.id = id;
    p.peer.name = name;
    p.peer.identity = QString::fromLatin1(
        QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
    return p;
}

// Appends to whatever the setting holds and does not check for duplicates; SetUp and the
// confirmation cases empty the list first, so each identity is added once.
void acceptIdentity(const AppPeer &p) {
    QStringList accepted = settings::value(settings::acceptedPeers).toStringList();
    accepted << p.peer.identity;
    settings::setValue(settings::acceptedPeers, accepted);
}

// Reads involvement from the peer list, as the link sees it, which is what the pane's choices must
// end up changing.
QSet<QString> involvedIds(const AppPeerList &peers) {
    QSet<QString> ids;
    for (const auto &p : peers.list())
        if (p.involved)
            ids.insert(p.id());
    return ids;
}

// Reads what the rows show: each row keeps its device id under Qt::UserRole. Comparing this with
// involvedIds tells whether the rows follow involvement.
QSet<QString> selectedRows(const ProjectView &view) {
    QSet<QString> ids;
    for (const auto *item : view.peerList()->selectedItems())
        ids.insert(item->data(Qt::UserRole).toString());
    return ids;
}

// Counts exact matches, so a test can require a line to be said once rather than merely at all.
int countLines(const test::SaidLines &said, const std::string &line) {
    int n = 0;
    for (const auto &l : said.lines())
        n += l == line;
    return n;
}

class ProjectViewTest : public ::testing::Test {
protected:
    // Accepted identities live in settings and would leak from one test into the next; clearing
    // them means every device starts as never accepted unless a test accepts it.
    void SetUp() override {
        settings::setValue(settings::acceptedPeers, QStringList());
        test::keepNetworkOnLoopback();
    }
    // Destroys the pane while the context it was built on still exists.
    void TearDown() override { view.reset(); }

    // The pane as the detail column makes it: ARlog off, "File Server" and "is running" alike.
    ProjectView &makeView(ProjectPtr project, bool isOn = false, bool serving = false,
                          QSet<QString> selection = {}) {
        // Each call replaces the held pane, destroying the previous one, so in the case loops only
        // the current case's pane is alive.
        view = std::make_unique<ProjectView>(context, std::move(project), isOn, false, serving,
                                             serving, std::move(selection));
        return *view;
    }

    // Supplies the link, the peer list, the fake desktop and the confirmation hook that the pane
    // uses.
    test::TestAppContext context;
    std::unique_ptr<ProjectView> view;
};

TEST_F(ProjectViewTest, HintOrQRCodeUnderTheForm) {
    struct Case {
        const char *what;
        bool saved;
        QString localServer;
        bool setLater; // the start-up task sets the URL after the pane exists
        bool hint;
        bool qr;
    };
    // The URL rows mark a boundary: five characters give no QR code, six do, and a URL with a
    // non-ASCII character gives none. A project never saved shows the hint and no code, even with
    // a URL; a saved one with no URL shows neither.
    const Case cases[] = {
        {"never saved", false, "https://127.0.0.1:8000/", false, true, false},
        {"saved, no URL", true, "", false, false, false},
        {"saved, 5 characters", true, "http:", false, false, false},
        {"saved, 6 characters", true, "http:/", false, false, true},
        {"saved, URL", true, "http://127.0.0.1:8000/", false, false, true},
        {"saved, URL set later", true, "http://127.0.0.1:8000/", true, false, true},
        {"saved, URL not ASCII", true, "http://caf\u00e9:8000/", false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::ProjectFolder folder;
        // A saved case uses the folder's project; otherwise the project has no folder at all.
        ProjectPtr project = c.saved ? folder.project : Project::create();
        if (!c.setLater)
            project->setLocalServer(c.localServer);
        ProjectView &v = makeView(project);
        // Setting the URL after the pane exists checks that the pane reacts to the change, not
        // just to the value it found when built.
        if (c.setLater)
            project->setLocalServer(c.localServer);
        // isHidden reads each label's own flag, which works even though the pane is never shown on
        // screen.
        EXPECT_EQ(!v.hintLabel()->isHidden(), c.hint);
        EXPECT_EQ(!v.qrLabel()->isHidden(), c.qr);
        EXPECT_EQ(v.localPathField()->text(), project->localPath());
        EXPECT_EQ(v.localServerField()->text(), c.localServer);
        EXPECT_EQ(v.urlLabel()->text(), c.localServer);
        if (c.qr) {
            // Only the pixmap's size is compared with a code rendered from the same text.
            EXPECT_EQ(v.qrLabel()->pixmap().size(), qrCodeImage(c.localServer).size());
        }
    }
}

TEST_F(ProjectViewTest, FieldsWriteTheProjectOnEveryKeystroke) {
    ProjectPtr project = Project::create();
    ProjectView &v = makeView(project);
    struct Case {
        QLineEdit *field;
        // A pointer to the project's getter for the field, so one loop checks every field against
        // its own value.
        const QString &(Project::*value)() const;
    };
    const Case cases[] = {
        {v.nameField(), &Project::name},
        {v.descField(), &Project::desc},
        {v.idPrefixField(), &Project::idPrefix},
        {v.remoteServerField(), &Project::remoteServer},
        {v.sourceControlField(), &Project::sourceControl},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field->toolTip().toStdString());
        // keyClicks types one key at a time; the project must already hold the typed text, and the
        // backspace then shows that removing a character is written too.
        QTest::keyClicks(c.field, QStringLiteral("ab"));
        EXPECT_EQ((project.get()->*c.value)(), QStringLiteral("ab"));
        QTest::keyClick(c.field, Qt::Key_Backspace);
        EXPECT_EQ((project.get()->*c.value)(), QStringLiteral("a"));
    }
    // A change made elsewhere shows in the field.
    project->setName(QStringLiteral("Museum"));
    EXPECT_EQ(v.nameField()->text(), QStringLiteral("Museum"));
    // The path and the server URL can be seen but not edited in the pane.
    EXPECT_FALSE(v.localPathField()->isEnabled());
    EXPECT_FALSE(v.localServerField()->isEnabled());
}

TEST_F(ProjectViewTest, RevealShowsTheFirstRootOrNothing) {
    test::FakeDesktop &desktop = context.fakeDesktop();
    test::ProjectFolder folder;
    ProjectView &v = makeView(folder.project);
    v.revealButton()->click(); // no nodes: nothing to show, nothing breaks
    EXPECT_TRUE(desktop.revealed.isEmpty());

    folder.write("a.json", "{}");
    // The first root is an action backed by a.json; the folder appended second is not what Reveal
    // shows, and the desktop receives the file's full path.
    folder.project->appendNode(ProjectNode::create(QStringLiteral("a.json"), NodeType::action));
    folder.project->appendNode(ProjectNode::create(QStringLiteral("b"), NodeType::folder));
    v.revealButton()->click();
    EXPECT_EQ(desktop.revealed, QStringList{folder.path(QStringLiteral("a.json"))});
}

TEST_F(ProjectViewTest, CopyPutsTheLocalServerOnTheClipboard) {
    ProjectPtr project = Project::create();
    project->setLocalServer(QStringLiteral("http://127.0.0.1:8000/"));
    ProjectView &v = makeView(project);
    test::FakeDesktop &desktop = context.fakeDesktop();
    v.copyButton()->click();
    EXPECT_EQ(desktop.copied, QStringList{QStringLiteral("http://127.0.0.1:8000/")});
}

TEST_F(ProjectViewTest, AutoConnectStartsAndStopsTheOneSession) {
    // The pane is built as if connected, but no session exists yet.
    ProjectView &v = makeView(Project::create(), /*isOn*/ true);
    test::SaidLines said;
    v.autoConnectSwitch()->setChecked(false); // no session was ever made
    EXPECT_TRUE(said.lines().empty());
    EXPECT_EQ(context.link.session(), nullptr);
    EXPECT_FALSE(v.isOn());

    // Turning the switch on creates the session and starts it.
    v.autoConnectSwitch()->setChecked(true);
    peer::PeerSession *session = context.link.session();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->isRunning());
    EXPECT_TRUE(said.contains("Bonjour Service started"));

    said.clear();
    // Turning it off stops the session, saying so once, but keeps the same session object; turning
    // it on again restarts that object instead of making another.
    v.autoConnectSwitch()->setChecked(false);
    EXPECT_EQ(countLines(said, "Bonjour Service stopped"), 1);
    EXPECT_EQ(context.link.session(), session);
    EXPECT_FALSE(session->isRunning());

    v.autoConnectSwitch()->setChecked(true);
    EXPECT_EQ(context.link.session(), session);
    EXPECT_TRUE(session->isRunning());
}

TEST_F(ProjectViewTest, InvolvesExactlyTheSelectedDevices) {
    const AppPeer a = device("a", "iPad A"), b = device("b", "iPhone B"), c = device("c", "iPad C");
    for (const auto &p : {a, b, c})
        acceptIdentity(p);
    context.peers.setList({a, b, c});
    // Rows follow the order of the list given to setList, and the selection passed in preselects
    // device c.
    ProjectView &v = makeView(Project::create(), false, false, {"c"});
    ASSERT_EQ(v.peerList()->count(), 3);
    EXPECT_EQ(v.peerList()->item(1)->text(), QStringLiteral("iPhone B"));
    EXPECT_EQ(selectedRows(v), QSet<QString>{"c"});

    // Click, then control-click: the desktop's gesture for a multiple selection.
    v.show();
    // The pane must be shown and exposed before mouse clicks, since row positions come from
    // visualItemRect.
    ASSERT_TRUE(test::windowExposed(&v));
    QWidget *rows = v.peerList()->viewport();
    // The plain click replaces c with a; the control-click then adds b.
    QTest::mouseClick(rows, Qt::LeftButton, {},
                      v.peerList()->visualItemRect(v.peerList()->item(0)).center());
    QTest::mouseClick(rows, Qt::LeftButton, Qt::ControlModifier,
                      v.peerList()->visualItemRect(v.peerList()->item(1)).center());
    // Involvement may reach the peer list after the click, so the test waits for it instead of
    // checking at once.
    EXPECT_TRUE(test::waitUntil([this] {
        return involvedIds(context.peers) == QSet<QString>{"a", "b"};
    }));
    EXPECT_EQ(v.multiSelection(), (QSet<QString>{"a", "b"}));

    // A device met meanwhile gets a row; the selection stays.
    context.peers.addOrUpdate(device("d", "iPad D").peer);
    ASSERT_EQ(v.peerList()->count(), 4);
    EXPECT_EQ(selectedRows(v), (QSet<QString>{"a", "b"}));

    // Clearing the selection must remove every device's involvement, not only the last one chosen.
    v.peerList()->clearSelection();
    EXPECT_TRUE(test::waitUntil([this] { return involvedIds(context.peers).isEmpty(); }));
    EXPECT_TRUE(v.multiSelection().isEmpty());
}

// Involvement that changes while the pane is open, without the pane's list: the first accepted
// device met is involved at once, another project window's pane changes the involved set. The rows
// show it, and the user's next choice starts from it rather than undoing it.
TEST_F(ProjectViewTest, DevicesInvolvedElsewhereShowAsSelected) {
    const AppPeer a = device("a", "iPad A"), b = device("b", "iPhone B");
    for (const auto &p : {a, b})
        acceptIdentity(p);
    ProjectView &v = makeView(Project::create());
    v.show();
    ASSERT_TRUE(test::windowExposed(&v));

    context.peers.addOrUpdate(a.peer);
    ASSERT_EQ(involvedIds(context.peers), QSet<QString>{"a"});
    EXPECT_EQ(selectedRows(v), QSet<QString>{"a"});
    EXPECT_EQ(v.multiSelection(), QSet<QString>{"a"});

    context.peers.addOrUpdate(b.peer);
    QWidget *rows = v.peerList()->viewport();
    // Row 1 is b, added second; the control-click adds it to the a already shown as selected.
    QTest::mouseClick(rows, Qt::LeftButton, Qt::ControlModifier,
                      v.peerList()->visualItemRect(v.peerList()->item(1)).center());
    EXPECT_TRUE(test::waitUntil([this] {
        return involvedIds(context.peers) == QSet<QString>{"a", "b"};
    })) << "waited for both devices to be involved";

    // Involvement set from outside the pane replaces the whole set, and the rows follow it.
    context.peers.involve({"b"});
    EXPECT_EQ(selectedRows(v), QSet<QString>{"b"});
    EXPECT_EQ(v.multiSelection(), QSet<QString>{"b"});

    // A device lost and met again is not involved, so it does not show as selected.
    context.peers.remove("b");
    context.peers.addOrUpdate(b.peer);
    EXPECT_TRUE(involvedIds(context.peers).isEmpty());
    EXPECT_TRUE(selectedRows(v).isEmpty());
}

TEST_F(ProjectViewTest, ADeviceNeverAcceptedIsInvolvedOnlyAfterConfirmation) {
    struct Case {
        const char *what;
        bool hasIdentity;
        bool answer;
        int questions;
        bool involved;
    };
    // Declining asks once and involves nothing; accepting asks once and involves the stranger; a
    // stranger with no identity is never asked about and never involved.
    const Case cases[] = {
        {"declined", true, false, 1, false},
        {"accepted", true, true, 1, true},
        {"nothing to accept", false, true, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        settings::setValue(settings::acceptedPeers, QStringList());
        AppPeer known = device("k", "Known iPad");
        acceptIdentity(known);
        // Marking the known device involved makes the preselected row match the peer list before
        // anything is clicked.
        known.involved = true;
        AppPeer stranger = device("s", "Stranger");
        if (!c.hasIdentity)
            stranger.peer.identity.clear();
        context.peers.setList({known, stranger});

        QStringList asked;
        // The hook stands in for the question to the user: it records whom it was asked about and
        // returns the case's answer.
        context.confirmDevice = [&](const AppPeer &p) {
            asked << p.peer.name;
            return c.answer;
        };
        ProjectView &v = makeView(Project::create(), false, false, {"k"});
        // Only the row of a device never accepted carries a tooltip.
        EXPECT_TRUE(v.peerList()->item(0)->toolTip().isEmpty());
        EXPECT_FALSE(v.peerList()->item(1)->toolTip().isEmpty());
        EXPECT_EQ(v.peerList()->item(1)->text(), QStringLiteral("Stranger"));

        // Selecting the row in code takes the same path as a click and triggers the question.
        v.peerList()->item(1)->setSelected(true);
        const QSet<QString> expected = c.involved ? QSet<QString>{"k", "s"} : QSet<QString>{"k"};
        EXPECT_TRUE(test::waitUntil([&] { return involvedIds(context.peers) == expected; }));
        test::processPendingEvents(); // a handler running again would ask again
        EXPECT_EQ(asked.size(), c.questions);
        EXPECT_EQ(selectedRows(v), expected);
        EXPECT_EQ(v.multiSelection(), expected);
        const QStringList accepted = settings::value(settings::acceptedPeers).toStringList();
        // The stranger's identity joins the accepted list exactly when it was involved; the
        // hasIdentity term keeps the cleared identity out of the check.
        EXPECT_EQ(accepted.contains(stranger.peer.identity) && c.hasIdentity, c.involved);
        // Once accepted, the stranger's row loses its tooltip like any accepted device.
        EXPECT_EQ(v.peerList()->item(1)->toolTip().isEmpty(), c.involved);
    }
}

TEST_F(ProjectViewTest, TheConfirmationShowsTheNameAsTextAndTheFingerprint) {
    // The name comes from the network: markup in it must show as typed.
    AppPeer stranger = device("s", "<b>Lobby</b> iPad");
    // SetUp cleared the accepted list, so selecting this device must ask.
    context.peers.setList({stranger});
    ProjectView &v = makeView(Project::create());

    QString text, details;
    // Starting from RichText means a dialog that never appeared fails the PlainText check.
    Qt::TextFormat format = Qt::RichText;
    // Answers the next dialog: records its text, informative text and format, then declines with
    // No.
    const auto answer = test::answerNextDialog([&](QWidget *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        ASSERT_TRUE(box);
        text = box->text();
        details = box->informativeText();
        format = box->textFormat();
        box->button(QMessageBox::No)->click();
    });
    v.peerList()->item(0)->setSelected(true);
    // The dialog may open after the selection returns, so the test waits for the answer.
    ASSERT_TRUE(test::waitUntil([&] { return answer.answered(); }));
    test::processPendingEvents();

    EXPECT_TRUE(text.contains(QStringLiteral("<b>Lobby</b> iPad")));
    EXPECT_EQ(format, Qt::PlainText);
    // On one line, as the device prints it, so a person compares the two at a glance.
    const QString fingerprint = stranger.peer.identity;
    // The identity must be one whole line of the details, not merely part of one.
    EXPECT_TRUE(details.split(u'\n').contains(fingerprint)) << details.toStdString();
    // Declining leaves the row unselected, the device uninvolved and its identity not accepted.
    EXPECT_TRUE(v.peerList()->selectedItems().isEmpty());
    EXPECT_TRUE(involvedIds(context.peers).isEmpty());
    EXPECT_FALSE(AppPeerList::isAccepted(stranger.peer));
}

TEST_F(ProjectViewTest, ARlogGroupOnlyWhileADeviceCanRecord) {
    test::FakeDesktop &desktop = context.fakeDesktop();
    const AppPeer a = device("a", "iPad A");
    acceptIdentity(a);
    context.peers.setList({a});
    ProjectView &v = makeView(Project::create());
    EXPECT_TRUE(v.arlogGroup()->isHidden());

    // The group appears only once a device is marked able to record.
    context.peers.setCanARlog(a.peer);
    EXPECT_FALSE(v.arlogGroup()->isHidden());
    // The switch turns recording on in the link, and the pane reports it as logging.
    v.arlogSwitch()->setChecked(true);
    EXPECT_TRUE(context.link.arlogEnabled());
    EXPECT_TRUE(v.isLogging());

    // The button hands exactly one lookup to the desktop.
    v.orbiscopeButton()->click();
    EXPECT_EQ(desktop.lookedUp.size(), 1);
}

TEST_F(ProjectViewTest, FileServerOffTurnsIsRunningOffAtOnceAndStopsTheServer) {
    test::ProjectFolder folder;
    auto server = std::make_shared<FileServer>(
        folder.project->localPath(), QStringLiteral("127.0.0.1"), test::freeLoopbackPort());
    folder.project->setFileServer(server, [](FileServer &s) { s.stop(); });
    server->start();
    // The server must already be running when the pane is built, so the pane starts with both
    // switches on.
    ASSERT_TRUE(test::waitUntil([&] { return server->isRunning(); }));

    ProjectView &v = makeView(folder.project, /*isOn*/ false, /*serving*/ true);
    EXPECT_TRUE(v.runningSwitch()->isChecked());
    // The running switch shows the server's state and cannot be changed by hand.
    EXPECT_FALSE(v.runningSwitch()->isEnabled());
    // Turning File Server off unchecks running and clears both flags at once; the server is
    // checked with no wait, so it must already be stopped when the call returns.
    v.fileServerSwitch()->setChecked(false);
    EXPECT_FALSE(v.runningSwitch()->isChecked());
    EXPECT_FALSE(v.isServing());
    EXPECT_FALSE(v.doServing());
    EXPECT_EQ(server->state(), FileServer::State::Idle);
}

} // namespace
} // namespace vv
