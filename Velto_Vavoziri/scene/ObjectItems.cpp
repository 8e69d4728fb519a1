// 3D objects and avatars: a model file of the project folder or the web shown through a model
// node, which reads it in the model reader program and shows a pulsing placeholder meanwhile.
// The model stands at its anchor (the first point, or the middle of the first diagonal) moved by
// the offset, turned along its first edge when it has three points or more.

#include "platform/log/Say.h"
#include "scene/ItemAssets.h"
#include "scene/ItemBranches.h"
#include "scene/ItemBuildingBlocks.h"
#include "scene/ModelNode.h"

namespace vv {

using sg::Vec3;

void buildObjectItem(ItemContext &c) {
    if (c.asset.isEmpty())
        return;
    const auto &p = c.points;
    const Vec3 anchor = p.empty() ? Vec3{} : p.size() >= 3 ? (p[0] + p[2]) * 0.5 : p[0];
    c.itemNode->setPosition(anchor + c.offset);
    // An action document names no model: the item marks a place only.
    if (c.asset.endsWith(QLatin1String("json")))
        return;
    if (p.size() >= 3)
        setEulerY(c.itemNode, headingY({1, 0, 0}, p[1] - p[0]));

    auto model = ModelNode::make();
    model->setName(c.type);
    model->setEulerAngles(c.rotation);
    model->setRenderingOrder(c.wholeNumber("order", 0));
    c.itemNode->addChild(model);

    // Models come from the project folder or the web only, like every item asset.
    const ItemAsset resolved = resolveItemAsset(c.asset, c.environment.folder());
    if (resolved.kind == ItemAsset::Kind::Refused) {
        sayAssetNotShown(c.asset, resolved, resolved.problem);
        return;
    }
    const bool occlude = c.isOn("occlude");
    if (c.environment.loadModel)
        c.environment.loadModel(*model, resolved.url, occlude, c.scale);
    else if (c.environment.models)
        model->loadModel(*c.environment.models, resolved.url, occlude, c.scale);
}

} // namespace vv
