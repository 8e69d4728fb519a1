#pragma once
// One item built into a scene for tests: loads run at once and land when finish() is called (see
// ItemLoadsRecorder.h), and models are recorded instead of read, so a test sees what the branch
// asked for without starting the model reader.

#include "platform/sg/Node.h"
#include "scene/Item.h"
#include "scene/ModelNode.h"
#include "support/ItemLoadsRecorder.h"

#include <QUrl>

#include <memory>
#include <string>
#include <vector>

namespace vv::test {

struct ModelLoad {
    ModelNode *node = nullptr;
    QUrl url;
    bool occlude = false;
    double scale = 0;
};

struct ItemScene {
    ItemLoadsRecorder recorder;
    sg::NodePtr scene = sg::Node::make();
    ItemEnvironment environment;
    std::shared_ptr<std::vector<ModelLoad>> models = std::make_shared<std::vector<ModelLoad>>();
    sg::NodePtr node;

    explicit ItemScene(const QString &projectFolder = {})
        : environment(recorder.environment(scene, projectFolder)) {
        environment.loadModel = [models = models](ModelNode &n, const QUrl &url, bool occlude,
                                                  double scale) {
            models->push_back({&n, url, occlude, scale});
        };
    }

    sg::NodePtr build(const std::string &type, const std::string &subtype,
                      const std::vector<std::vector<float>> &points,
                      const std::string &attributes = "", const std::string &name = "",
                      const std::string &asset = "") {
        node = Item::makeNode(points, type, subtype, name, asset, attributes, environment);
        scene->addChild(node);
        return node;
    }

    // Hands over what the loaders made.
    void finish() { recorder.finish(); }

    // The first node of that name below the item, at any depth.
    sg::NodePtr find(const QString &name) const { return node->childNode(name, true); }
};

} // namespace vv::test
