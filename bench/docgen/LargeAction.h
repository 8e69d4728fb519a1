#pragma once
// The large action the documentation benchmarks describe: by default 2,000 tasks and 500 items,
// 20 of the tasks requesting other actions (each with tasks and items of its own), in a project
// folder of its own with a picture for every fifth item. Other sizes keep these proportions (a
// quarter as many items as tasks, one request in a hundred tasks), so the text grows as the tasks
// do and a cost that grows faster shows in the ratio between two sizes.

#include "workspace/Project.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace vv::bench {

constexpr int kTasks = 2000;

inline nlohmann::json item(const std::string &id, int i) {
    nlohmann::json j = {{"type", "geometry"}, {"subtype", i % 2 ? "box" : "sphere"}, {"id", id}};
    j["name"] = "Item " + std::to_string(i);
    j["isLocked"] = i % 3 == 0;
    if (i % 4 == 0)
        j["asset"] = "https://cdn.example.com/models/" + id + ".usdz";
    j["attributes"] = "color: red; wxdxh: 0.2x0.2x0.2";
    if (i % 5 == 0)
        j["content"] = "Hello " + std::to_string(i);
    return j;
}

inline nlohmann::json task(int i, int items) {
    const std::string id = "item" + std::to_string(i % items);
    switch (i % 10) {
    case 0:
        return {{"on", "Tap"}, {"do", "add"}, {"id", id}, {"ahead", "0 0 -1.5"}};
    case 1:
        return {{"do", "say"}, {"text", "Step " + std::to_string(i)}, {"in", "2"}};
    case 2:
        return {{"as", "repeated"}, {"each", "3"}, {"do", "move"}, {"id", id}, {"by", "0 0.1 0"}};
    case 3:
        return {{"do", "detect"}, {"code", "QR" + std::to_string(i)}, {"op", "a = 1;b = 2"}};
    case 4:
        return {{"do", "execute"}, {"op", "x = 1;y = function('visible');z = 3"}};
    case 5:
        return {{"if", "function('" + id + "', 'visible') == true"}, {"do", "remove"}, {"id", id}};
    case 6:
        return {{"do", "set"}, {"data", "count"}, {"value", std::to_string(i)}};
    case 7:
        return {{"do", "tint"}, {"id", id}, {"color", "blue"}};
    case 8:
        return {{"do", "fetch"}, {"url", "https://api.example.com/x"}, {"parameters", "q=1"}};
    default:
        return {{"dispatch", "steady"}, {"for", "4"}, {"do", "lock"}, {"id", id}};
    }
}

// Built in steps: GCC 12 warns falsely about "a" + std::to_string(n) + "b".
inline std::string nestedPath(int n) {
    std::string path = "actions/n";
    path += std::to_string(n);
    path += ".json";
    return path;
}

struct LargeAction {
    QTemporaryDir folder;
    vv::ProjectPtr project;
    vv::NodePtr main;
    vv::NodePtr nested; // a small action: n0.json

    explicit LargeAction(int tasks = kTasks) {
        const int items = std::max(tasks / 4, 1);
        const int requests = std::max(tasks / 100, 1);
        const int every = std::max(tasks / requests, 1);
        QDir(folder.path()).mkpath("actions");
        QDir(folder.path()).mkpath("docs/images");
        project = vv::Project::create();
        vv::NodePtr actions = vv::ProjectNode::create("actions", vv::NodeType::actions);
        auto write = [&](const QString &name, const nlohmann::json &document) {
            QFile file(folder.filePath("actions/" + name));
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray::fromStdString(document.dump()));
            vv::NodePtr node = vv::ProjectNode::create(name, vv::NodeType::action);
            node->setRelPath("actions/" + name);
            actions->addChild(node);
            return node;
        };
        nlohmann::json itemList = nlohmann::json::array(), taskList = nlohmann::json::array();
        for (int i = 0; i < items; ++i) {
            itemList.push_back(item("item" + std::to_string(i), i));
            if (i % 5 == 0)
                QFile(folder.filePath("docs/images/item" + QString::number(i) + ".png"))
                    .open(QIODevice::WriteOnly);
        }
        for (int i = 0; i < tasks; ++i)
            taskList.push_back(i % every == 0 && i / every < requests
                                   ? nlohmann::json{{"on", "tap"},
                                                    {"do", "request"},
                                                    {"url", nestedPath(i / every)}}
                                   : task(i, items));
        main = write("main.json", {{"items", itemList}, {"tasks", taskList}});
        for (int n = 0; n < requests; ++n) {
            nlohmann::json nestedItems = nlohmann::json::array(),
                           nestedTasks = nlohmann::json::array();
            for (int i = 0; i < 5; ++i)
                nestedItems.push_back(item("n" + std::to_string(n) + "-" + std::to_string(i), i));
            for (int i = 0; i < 20; ++i)
                nestedTasks.push_back(task(i, items));
            vv::NodePtr node = write("n" + QString::number(n) + ".json",
                                     {{"items", nestedItems}, {"tasks", nestedTasks}});
            if (n == 0)
                nested = node;
        }
        project->appendNode(actions);
        project->setProjectURL(QUrl::fromLocalFile(folder.path()));
    }
};

// The generator prints one line per item picture it checks; while one lives those lines go to
// /dev/null, so that the terminal's speed does not decide the figures.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

private:
    int saved_;
};

} // namespace vv::bench
