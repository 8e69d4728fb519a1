/*
 * Exercises the snapshot inspector against a real snapshot list and peer link built in a fixture.
 * It covers which detail parts show for each mix of attachments, deletion, text search, condition
 * evaluation, depth readout, outline clicks, live attachment updates, view switches and the repeat
 * button. Each test adds snapshots through the fixture's add, selects one, then reads the
 * inspector's derived state. The inspector follows the selected snapshot, so later setter calls on
 * it show up without selecting it again. SaidLines captures logged lines so tests can check what
 * the inspector reports.
 */
#include "peerlink/SnapshotInspector.h"
#include "peerlink/AppPeerList.h"
#include "peerlink/AppSnapshot.h"
#include "peerlink/SnapshotList.h"
#include "peerlink/VeltoVR.h"
#include "predicate/ConditionSamples.h"
#include "scene/HelperNodes.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using vv::AppSnapshot;
using vv::CharRange;
using vv::SnapshotInspector;
using Layer = vv::InspectorScene::Layer;

namespace {

// The inspector is built last, from the snapshot list and the link, and the link is built from the
// peer list; members initialise in declaration order, so this order matters.
class Inspector : public testing::Test {
protected:
    // Makes an app snapshot stamped by the list's clock, gives it the text and appends it, so each
    // call adds a separate entry even for identical text.
    std::shared_ptr<AppSnapshot> add(const std::string &json) {
        auto shot = snapshots.make(vv::SnapshotType::app);
        shot->setJson(json);
        snapshots.append(shot);
        return shot;
    }

    vv::AppPeerList peers;
    vv::SnapshotList snapshots;
    vv::VeltoVR link{peers, {}};
    SnapshotInspector inspector{snapshots, link};
};

// Single-channel image filled with one grey level; tests need only its size and, for depth, a
// known pixel value.
QImage image(int width, int height, int grey) {
    QImage i(width, height, QImage::Format_Grayscale8);
    i.fill(grey);
    return i;
}

TEST_F(Inspector, WhatTheDetailShowsFollowsWhatTheSnapshotHolds) {
    struct Case {
        const char *name;
        bool screen, depth, scene;
        bool imageRow, sceneColumn, depthImage, outline;
    };
    // Each row gives the attachments a snapshot gets and the detail parts that must show. The
    // image row needs a screenshot; the depth image needs both depth and screenshot; the scene
    // column needs both scene and screenshot; the outline needs only a scene.
    const Case cases[] = {
        {"json only", false, false, false, false, false, false, false},
        {"depth, no screenshot", false, true, false, false, false, false, false},
        {"depth and screenshot", true, true, false, true, false, true, false},
        {"screenshot only", true, false, false, true, false, false, false},
        {"screenshot and scene", true, false, true, true, true, false, true},
        {"scene, no screenshot", false, false, true, false, false, false, true},
    };
    // Before any selection the detail shows nothing, not even the JSON text.
    EXPECT_FALSE(inspector.detail().json);
    for (const Case &c : cases) {
        // A fresh snapshot per row, so attachments from earlier rows never carry over.
        auto shot = add("{}");
        if (c.screen)
            shot->setScreen(image(8, 6, 0));
        if (c.depth)
            shot->setDepth(image(4, 3, 100));
        if (c.scene)
            shot->setScene(vv::sg::Node::make());
        inspector.select(shot);
        const auto d = inspector.detail();
        EXPECT_TRUE(d.json) << c.name;
        EXPECT_EQ(d.imageRow, c.imageRow) << c.name;
        EXPECT_EQ(d.sceneColumn, c.sceneColumn) << c.name;
        EXPECT_EQ(d.depthImage, c.depthImage) << c.name;
        EXPECT_EQ(d.outline, c.outline) << c.name;
        // The 3D view, and with it the scene, exists only with the scene column.
        EXPECT_EQ(inspector.scene().scene() != nullptr, c.sceneColumn) << c.name;
    }
}

// Deleting leaves the selection alone: the detail keeps the deleted snapshot until another row is
// selected, and there is nothing left to delete of it.
TEST_F(Inspector, DeletingTheSelectedSnapshotRemovesThatObjectAndKeepsItShown) {
    // first and twin hold equal text, so the test can tell that deletion goes by the selected
    // object, not by content: twin, between them, is the one removed.
    auto first = add(R"({"same":1})");
    auto twin = add(R"({"same":1})");
    auto other = add(R"({"other":2})");
    EXPECT_FALSE(inspector.canDeleteSelected());
    inspector.deleteSelectedSnapshot(); // nothing selected: nothing happens
    EXPECT_EQ(snapshots.list().size(), 3u);

    inspector.select(twin);
    EXPECT_TRUE(inspector.canDeleteSelected());
    inspector.deleteSelectedSnapshot();
    // The remaining entries keep their order.
    EXPECT_EQ(snapshots.list(), (std::vector<std::shared_ptr<AppSnapshot>>{first, other}));
    EXPECT_EQ(inspector.selectedShot(), twin);
    EXPECT_TRUE(inspector.detail().json);
    EXPECT_EQ(inspector.jsonText(), R"({"same":1})");
    // Once out of the list, the selected snapshot can no longer be deleted, though it is still
    // selected and shown.
    EXPECT_FALSE(inspector.canDeleteSelected());
    // The removed snapshot lives on with whoever still holds it.
    EXPECT_EQ(twin->json(), R"({"same":1})");
    inspector.deleteSelectedSnapshot(); // not in the list: nothing changes
    EXPECT_EQ(snapshots.list().size(), 2u);
    inspector.select(other);
    EXPECT_TRUE(inspector.canDeleteSelected());
}

TEST_F(Inspector, DeletingAllEmptiesTheListRestartsItsClockAndKeepsTheDetail) {
    auto shot = add("{}");
    shot->setScreen(image(8, 6, 0));
    auto root = vv::sg::Node::make();
    shot->setScene(root);
    inspector.select(shot);
    ASSERT_TRUE(inspector.scene().scene());
    // Selecting a snapshot with both a screenshot and a scene adds two groups of the inspector's
    // own under the scene root.
    ASSERT_EQ(root->children().size(), 2u);

    const auto before = snapshots.start();
    inspector.deleteAllSnapshots();
    EXPECT_TRUE(snapshots.list().empty());
    // Clearing resets the list's start time, so the next snapshot made is stamped 0.
    EXPECT_GE(snapshots.start(), before);
    EXPECT_EQ(inspector.selectedShot(), shot);
    EXPECT_TRUE(inspector.detail().sceneColumn);
    EXPECT_TRUE(inspector.scene().scene());
    EXPECT_FALSE(inspector.canDeleteSelected());
    EXPECT_EQ(snapshots.make(vv::SnapshotType::app)->time, 0);
    // Selecting nothing then lets the scene go with its groups.
    inspector.select(nullptr);
    EXPECT_FALSE(inspector.scene().scene());
    EXPECT_TRUE(root->children().empty());
}

TEST_F(Inspector, SelectingResetsTheTextSelectionAndShowsTheSceneInTheOutline) {
    auto withScene = add(R"({"time":1})");
    auto root = vv::sg::Node::make("root");
    withScene->setScene(root);
    auto plain = add(R"({"time":2})");

    inspector.select(withScene);
    ASSERT_EQ(inspector.outlineRoots().size(), 1u);
    EXPECT_EQ(inspector.outlineRoots().front().node, root);
    inspector.setQuery("time");
    // In {"time":1} the key starts at character 2, after the brace and the quote, and runs 4
    // characters.
    EXPECT_EQ(inspector.textSelection(), (CharRange{2, 4}));

    // A snapshot without a scene keeps the outline's top row (the outline is hidden then).
    inspector.select(plain);
    // Selecting another snapshot clears the text selection, even though the kept query would match
    // the new text.
    EXPECT_EQ(inspector.textSelection(), CharRange{});
    EXPECT_EQ(inspector.outlineRoots().front().node, root);
    EXPECT_FALSE(inspector.detail().outline);
    // The search text stays; the new text is searched when it changes again.
    EXPECT_EQ(inspector.query(), "time");
}

TEST_F(Inspector, SearchAndJumpToKey) {
    vv::test::SaidLines said;
    // With nothing selected, search and jump find nothing, but the query is still logged.
    inspector.setQuery("time"); // no snapshot selected
    EXPECT_EQ(inspector.textSelection(), CharRange{});
    inspector.jumpToKey("time");
    EXPECT_EQ(inspector.textSelection(), CharRange{});

    auto shot = add("{\"city\":\"Évora\",\"datetime\":1,\"time\":2,\"walls\":[]}");
    inspector.select(shot);
    EXPECT_TRUE(inspector.offersJumpMenu());
    inspector.setQuery("time");
    // The first match is the substring inside "datetime", not the key "time". Counting characters,
    // with É as one though it takes two bytes in UTF-8, "datetime" starts at 17 and its "time" at
    // 21.
    EXPECT_EQ(inspector.textSelection(), (CharRange{21, 4}));
    inspector.setQuery("nowhere");
    EXPECT_EQ(inspector.textSelection(), CharRange{});
    inspector.setQuery("");
    EXPECT_EQ(inspector.textSelection(), CharRange{});
    // setQuery logs every query, including the one made with nothing selected and the empty one;
    // the jumpToKey call made with nothing selected logged nothing.
    EXPECT_EQ(said.lines(), (std::vector<std::string>{"time", "time", "nowhere", ""}));

    inspector.jumpToKey("walls");
    // "walls" starts at character 39, just after the quote that follows "2,".
    EXPECT_EQ(inspector.textSelection(), (CharRange{39, 5}));
    // A key that occurs nowhere leaves the selection.
    inspector.jumpToKey("cutouts");
    EXPECT_EQ(inspector.textSelection(), (CharRange{39, 5}));
    // Key lookup is case-sensitive, so "Walls" finds nothing.
    inspector.jumpToKey("Walls");
    EXPECT_EQ(inspector.textSelection(), (CharRange{39, 5}));

    // Text that is not a JSON object offers no jump menu.
    auto depth = add("Depth Map");
    inspector.select(depth);
    EXPECT_FALSE(inspector.offersJumpMenu());
}

TEST_F(Inspector, ConditionRow) {
    auto shot = add(R"({"items":[],"location":{"ambience":"indoor"}})");
    inspector.select(shot);
    // Before any evaluation the log shows its initial text.
    EXPECT_EQ(inspector.logText(), "Hi");
    // With no expression entered yet, evaluation fails.
    inspector.evaluateCondition();
    EXPECT_EQ(inspector.logText(), "evaluation failed");

    const auto &samples = vv::sampleConditions();
    // Looks samples up by title so the test does not depend on their order; an unknown title fails
    // the test and falls back to index 0.
    const auto sample = [&](const std::string &title) {
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (samples[i].title == title)
                return i;
        ADD_FAILURE() << title;
        return std::size_t(0);
    };
    inspector.setExpression("anything");
    // Choosing a sample replaces whatever expression was typed.
    inspector.chooseSample(sample("Amount of items > 0"));
    EXPECT_EQ(inspector.expression(), "items.@count > 0");
    EXPECT_EQ(inspector.logText(), "evaluation failed"); // choosing evaluates nothing
    inspector.evaluateCondition();
    // items is an empty array, so its count is not above 0.
    EXPECT_EQ(inspector.logText(), "false");
    inspector.chooseSample(sample("Ambience is indoor"));
    inspector.evaluateCondition();
    EXPECT_EQ(inspector.logText(), "true");
    inspector.setExpression("(location.ambience == 'indoor'");
    inspector.evaluateCondition();
    // An unbalanced parenthesis fails evaluation, but the typed text is kept as entered.
    EXPECT_EQ(inspector.logText(), "evaluation failed");
    EXPECT_EQ(inspector.expression(), "(location.ambience == 'indoor'");

    // Another snapshot does not evaluate again; one whose text is no object has no context.
    auto notAnObject = add("Depth Map");
    inspector.select(notAnObject);
    EXPECT_EQ(inspector.logText(), "evaluation failed");
    inspector.setExpression("location.ambience == 'indoor'");
    inspector.evaluateCondition();
    // Without a dictionary context the comparison gives false rather than failing.
    EXPECT_EQ(inspector.logText(), "false");
}

TEST_F(Inspector, DepthReadoutKeepsItsTextUntilTheNextReadingClick) {
    auto shot = add("{}");
    shot->setScreen(image(40, 30, 0));
    inspector.select(shot);
    // A click while the snapshot has no depth image sets no reading.
    inspector.showDepthAt(vv::ClickedImage::screen, {1, 1}, {40, 30});
    EXPECT_EQ(inspector.distance(), ""); // no depth image

    shot->setDepth(image(4, 3, 100));
    inspector.showDepthAt(vv::ClickedImage::depth, {1, 1}, {40, 30});
    // The test expects every pixel of the grey-100 depth image to read as 2.0 m at this point.
    EXPECT_EQ(inspector.distance(), "2.0 m");
    // A view of zero width takes no reading, so the previous text stays.
    inspector.showDepthAt(vv::ClickedImage::depth, {1, 1}, {0, 30});
    EXPECT_EQ(inspector.distance(), "2.0 m");
    // A point outside the 40 by 30 view reads as -1.0 m.
    inspector.showDepthAt(vv::ClickedImage::screen, {50, 1}, {40, 30});
    EXPECT_EQ(inspector.distance(), "-1.0 m");
    // Selecting another snapshot leaves the readout untouched.
    inspector.select(add("{}"));
    EXPECT_EQ(inspector.distance(), "-1.0 m");
}

TEST_F(Inspector, OutlineClicksRemoveTheHighlightBelowTheNodeBeforeAndDescribeTheNext) {
    auto first = vv::sg::Node::make("first");
    auto box = vv::sg::Node::make("Highlight Box");
    first->addChild(box);
    auto second = vv::sg::Node::make("second");
    auto secondBox = vv::sg::Node::make("Highlight Box");
    second->addChild(secondBox);

    // First click: no node was clicked before, so nothing is removed and first keeps its box.
    inspector.selectOutlineNode({first});
    EXPECT_EQ(box->parent(), first); // only the node clicked before loses its boxes
    EXPECT_EQ(inspector.logText(), vv::nodeInfoText(first).toStdString());
    // The second click strips the "Highlight Box" child from the node clicked before, while the
    // newly clicked node keeps its own.
    inspector.selectOutlineNode({second});
    EXPECT_EQ(box->parent(), nullptr);
    EXPECT_EQ(secondBox->parent(), second);
    EXPECT_EQ(inspector.selectedNode(), vv::NodeItem{second});
    EXPECT_EQ(inspector.logText(), vv::nodeInfoText(second).toStdString());
    EXPECT_NE(inspector.logText(), vv::nodeInfoText(first).toStdString());
}

TEST_F(Inspector, AttachmentsOfTheSelectedSnapshotShowAsTheyArrive) {
    auto shot = add("{}");
    inspector.select(shot);
    QSignalSpy detail(&inspector, &SnapshotInspector::detailChanged);
    shot->setScreen(image(8, 6, 0));
    // The inspector follows the selected snapshot's signals, so one new screenshot emits exactly
    // one detailChanged.
    EXPECT_EQ(detail.count(), 1);
    EXPECT_TRUE(inspector.detail().imageRow);
    auto root = vv::sg::Node::make();
    {
        vv::test::SaidLines said;
        shot->setScene(root);
        EXPECT_TRUE(said.contains("scene appeared"));
    }
    EXPECT_EQ(inspector.scene().scene()->rootNode, root);
    EXPECT_EQ(inspector.outlineRoots().front().node, root);

    // A snapshot no longer selected is not followed.
    auto other = add("{}");
    inspector.select(other);
    detail.clear();
    shot->setDepth(image(4, 3, 1));
    EXPECT_EQ(detail.count(), 0);
}

TEST_F(Inspector, TheSwitchesKeepTheirPositionsAcrossSnapshots) {
    auto a = add("{}");
    a->setScreen(image(8, 6, 0));
    a->setScene(vv::sg::Node::make());
    auto b = add("{}");
    b->setScreen(image(8, 6, 0));
    auto bRoot = vv::sg::Node::make();
    b->setScene(bRoot);
    inspector.select(a);
    // The switches are set while a is shown and must carry over to b.
    inspector.setShown(Layer::planes, true);
    inspector.setShown(Layer::axis, false);
    vv::test::SaidLines said;
    inspector.select(b);
    EXPECT_TRUE(said.contains("scene changed"));
    EXPECT_TRUE(inspector.isShown(Layer::planes));
    EXPECT_FALSE(inspector.isShown(Layer::axis));
    // A shown layer hangs under the captured-scene node and a hidden one is detached; the captured
    // node itself moves under b's root.
    EXPECT_EQ(inspector.scene().planesNode()->parent(), inspector.scene().capturedNode());
    EXPECT_EQ(inspector.scene().axisNode()->parent(), nullptr);
    EXPECT_EQ(inspector.scene().capturedNode()->parent(), bRoot);
}

TEST_F(Inspector, RepeatButtonWithoutADeviceStopsAgainAndOnlyThisButtonStopsTheSeries) {
    vv::test::SaidLines said;
    // The spy starts before the link is switched on, so the link's own change is counted too.
    QSignalSpy repeating(&inspector, &SnapshotInspector::repeatingChanged);
    // The series started in the project window shows here, and this button ends it quietly.
    link.setRepeating(true);
    EXPECT_TRUE(inspector.isRepeating());
    inspector.toggleRepetitiveSnapshots();
    EXPECT_FALSE(inspector.isRepeating());
    // Stopping the series from here sends nothing to a device.
    EXPECT_FALSE(said.containsText("encodeAndSend"));
    // Starting it with no device to ask ends it at once, with a line that says why.
    inspector.toggleRepetitiveSnapshots();
    EXPECT_FALSE(inspector.isRepeating());
    EXPECT_TRUE(said.containsText("reached no device"));
    // Four changes: on from the link, off by the button, then on and at once off again when no
    // device is reached.
    EXPECT_EQ(repeating.count(), 4);
}

} // namespace
