#pragma once
// The item editor window of the item benchmarks, shown on an action of the benchmark's items in
// a project of its own: the window's selection is that action and that project, and it has
// loaded the items once.

#include "app/ItemEditor.h"
#include "platform/desktop/DesktopService.h"
#include "workspace/ARAction.h"
#include "workspace/Project.h"
#include "workspace/ProjectNode.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

namespace vv::bench {

struct EditorOnAction {
    std::shared_ptr<Project> project = Project::create();
    NodePtr node;
    ItemEditorMemory memory;
    std::unique_ptr<desktop::DesktopService> desktop = desktop::systemDesktop();
    std::unique_ptr<ItemEditor> editor;

    EditorOnAction(const QString &folder, std::vector<ItemElement> items) {
        project->setProjectURL(QUrl::fromLocalFile(folder));
        project->ensureDefaultNodes();
        ARAction action;
        action.items = std::move(items);
        action.tasks.emplace();
        node = ProjectNode::create(QStringLiteral("items.json"), NodeType::action);
        node->setJson(QString::fromStdString(action.formatted()));
        ItemEditorController::Environment environment;
        environment.selectedNode = [n = node] { return n; };
        environment.selectedProject = [p = project] { return p; };
        editor = std::make_unique<ItemEditor>(memory, environment, *desktop);
        editor->resize(480, 600);
        editor->show();
        controller().loadItems();
    }

    ItemEditorController &controller() { return editor->controller(); }
};

} // namespace vv::bench
