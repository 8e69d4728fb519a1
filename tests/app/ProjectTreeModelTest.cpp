// The project tree as the window shows it: rows, expandable folders, the delete rule and the
// icons behind the nodes' symbol names.

#include "app/ProjectTreeModel.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using namespace vv;

// Setting a children list, even an empty one, is what makes the node an expandable folder in the
// model.
NodePtr folder(const QString &name, NodeType type, NodeList children) {
    NodePtr node = ProjectNode::create(name, type);
    node->setChildren(std::move(children));
    return node;
}

struct Tree {
    ProjectPtr project = Project::create();
    NodePtr settings = ProjectNode::create(QStringLiteral("Settings"), NodeType::project);
    NodePtr readme = ProjectNode::create(QStringLiteral("docu"), NodeType::docs);
    NodePtr start = ProjectNode::create(QStringLiteral("start.json"), NodeType::action);
    NodePtr actions = folder(QStringLiteral("actions"), NodeType::actions, {start});
    NodePtr images = folder(QStringLiteral("images"), NodeType::images, {});

    // The top-level order gives the rows the tests rely on: 0 Settings, 1 docu, 2 actions, 3
    // images.
    Tree() { project->setNodes({settings, readme, actions, images}); }
};

TEST(ProjectTreeModel, RowsFollowTheNodeTree) {
    Tree t;
    ProjectTreeModel model(t.project);
    // Without a parent index, rowCount counts the project's top-level nodes.
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("Settings"));

    const QModelIndex actions = model.index(2, 0);
    EXPECT_EQ(model.node(actions), t.actions);
    ASSERT_EQ(model.rowCount(actions), 1);
    const QModelIndex start = model.index(0, 0, actions);
    EXPECT_EQ(model.node(start), t.start);
    EXPECT_EQ(model.parent(start), actions);
    // indexOf must find the same index that walking down from the top reaches.
    EXPECT_EQ(model.indexOf(t.start.get()), start);

    // A leaf has no children list; an empty list still makes an expandable folder.
    EXPECT_FALSE(model.hasChildren(model.index(0, 0)));
    EXPECT_FALSE(model.hasChildren(start));
    EXPECT_TRUE(model.hasChildren(model.index(3, 0)));
    EXPECT_EQ(model.rowCount(model.index(3, 0)), 0);
    // A node that is not in the project's tree has no index.
    EXPECT_FALSE(
        model.indexOf(ProjectNode::create(QStringLiteral("x"), NodeType::code).get()).isValid());
}

TEST(ProjectTreeModel, ResetsWhenTheTreeChangesAndRenamesShowAtOnce) {
    Tree t;
    ProjectTreeModel model(t.project);
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    t.actions->addChild(ProjectNode::create(QStringLiteral("two.json"), NodeType::action));
    t.project->announceChange();
    // After announceChange the model has reset exactly once and shows the added child.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(model.rowCount(model.indexOf(t.actions.get())), 2);

    // Replacing the node list resets the model without any announceChange.
    t.project->setNodes({t.settings});
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(model.rowCount(), 1);
    // A node dropped from the tree loses its index.
    EXPECT_FALSE(model.indexOf(t.start.get()).isValid());

    int changed = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    model.data(model.index(0, 0)); // on screen, as a view shows it
    t.settings->setName(QStringLiteral("Demo"));
    // A rename of a row already read emits dataChanged once, not a reset.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("Demo"));
}

TEST(ProjectTreeModel, DeleteIsForLeavesAndEmptyFoldersButNotTheProject) {
    Tree t;
    const NodePtr unknown = ProjectNode::create(QStringLiteral("x"), NodeType::unknown);
    // A type name that matches no kind; the table expects such a node to be deletable.
    unknown->setType(QStringLiteral("NoSuchKind"));
    const struct {
        const char *what;
        const ProjectNode *node;
        bool deletable;
    } cases[] = {
        {"nothing selected", nullptr, false},
        {"the project node", t.settings.get(), false},
        {"a folder with a child", t.actions.get(), false},
        {"a folder whose list is empty", t.images.get(), true},
        {"a leaf", t.start.get(), true},
        {"the README", t.readme.get(), true},
        {"a node of an unknown kind", unknown.get(), true},
    };
    // canDelete is static and takes a raw pointer, so it can be asked about no selection at all.
    for (const auto &c : cases)
        EXPECT_EQ(ProjectTreeModel::canDelete(c.node), c.deletable) << c.what;

    // A project node is never deleted, even one that lost its children list.
    const NodePtr projectFolder = folder(QStringLiteral("Settings"), NodeType::project, {});
    EXPECT_FALSE(ProjectTreeModel::canDelete(projectFolder.get()));
}

TEST(ProjectTreeModel, EveryNodeSymbolHasAnIcon) {
    const QStringList names = {
        QStringLiteral("x"),         QStringLiteral("extensions"), QStringLiteral("catalogs"),
        QStringLiteral("assets"),    QStringLiteral("docu"),       QStringLiteral("services"),
        QStringLiteral("detectors"), QStringLiteral("actions"),    QStringLiteral("curations"),
        QStringLiteral("3D"),        QStringLiteral("gltf"),       QStringLiteral("img"),
        QStringLiteral("image"),     QStringLiteral("Images"),     QStringLiteral("documents"),
    };
    QStringList missing;
    // Every kind up to nodeTypeCount, each name and both with and without a child, because
    // iconName may depend on kind, name and whether children exist.
    for (int kind = 0; kind < nodeTypeCount; ++kind) {
        for (const QString &name : names) {
            for (bool withChild : {false, true}) {
                NodePtr node = ProjectNode::create(name, NodeType(kind));
                if (withChild)
                    node->addChild(ProjectNode::create(QStringLiteral("c"), NodeType::code));
                // Each symbol must exist as an svg under the :/icons/ resource prefix.
                const QString symbol = node->iconName();
                // Each missing symbol is recorded once, so the failure message lists distinct
                // names.
                if (!QFile::exists(QStringLiteral(":/icons/") + symbol + QStringLiteral(".svg")) &&
                    !missing.contains(symbol))
                    missing.append(symbol);
            }
        }
    }
    // The windows' own buttons and tabs.
    for (const char *symbol : {"plus", "trash", "doc", "folder", "gear", "star"}) {
        // Fixed symbols are checked the same way, but without the duplicate guard.
        if (!QFile::exists(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(symbol))))
            missing.append(QLatin1String(symbol));
    }
    // The failure message names every missing symbol, comma separated.
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString();
}

} // namespace
