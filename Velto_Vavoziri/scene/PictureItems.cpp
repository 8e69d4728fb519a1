// Picture items: an image on an upright plane standing on the first point and facing along the
// line to the second. The image is read in the background like every item asset (a file of the
// project folder or a web address, within the fetch limits); one that cannot be read or is no
// picture shows a red plane, so the author sees where it was meant to be.

#include "scene/ItemAssets.h"
#include "scene/ItemBranches.h"
#include "scene/ItemBuildingBlocks.h"
#include "scene/SystemColours.h"

namespace vv {

using sg::Node;
using sg::NodePtr;
using sg::Vec3;

namespace {

NodePtr pictureNode(std::shared_ptr<sg::Geometry> plane, float height) {
    auto node = Node::make(std::move(plane), QStringLiteral("Picture"));
    node->setPosition({0, height * 0.5f, 0});
    node->setRenderingOrder(30);
    return node;
}

// The loader's plane: the picture clamped to its edges, or red when there is none.
NodePtr loadedPicture(const QImage &picture, float w, float h) {
    auto plane = sg::Geometry::make(sg::Plane{w, h, 0});
    if (picture.isNull()) {
        plane->firstMaterial()->diffuse.contents = systemColour(SystemColour::Red);
    } else {
        auto material = sg::Material::make();
        material->diffuse.contents = picture;
        material->diffuse.wrapS = sg::WrapMode::ClampToBorder;
        material->diffuse.wrapT = sg::WrapMode::ClampToBorder;
        material->doubleSided = false;
        plane->materials = {material};
    }
    return pictureNode(plane, h);
}

} // namespace

void buildPictureItem(ItemContext &c) {
    // The depth of "wxdxh" is not used: a picture is flat.
    const Vec3 size = c.sizeAttribute().value_or(Vec3{1, 1, 1});
    const float w = float(size.x), h = float(size.z);
    if (c.asset.isEmpty()) {
        auto plane = sg::Geometry::make(sg::Plane{w, h, 0});
        plane->firstMaterial()->diffuse.contents = systemColour(SystemColour::Gray);
        c.itemNode->addChild(pictureNode(plane, h));
    } else {
        c.environment.loads.loadInto(c.itemNode, [asset = c.asset, folder = c.environment.folder(),
                                                  limits = c.environment.limits,
                                                  pictures = c.environment.pictures, w, h] {
            return std::vector<NodePtr>{
                loadedPicture(readItemPicture(asset, folder, limits, pictures.get()), w, h)};
        });
    }
    c.itemNode->setPosition(c.points[0]);
    setEulerY(c.itemNode, headingY({0, 0, 1}, c.points[1] - c.points[0]));
}

} // namespace vv
