// Spot items: one place of the scene marked with a text label and an icon, a larger text, a
// pointer arrow, a rich-text panel or a picture panel. The first point is the spot's place; a
// second one only turns the spot to face along the line from the first towards it.

#include "platform/log/Say.h"
#include "platform/sg/Geometry.h"
#include "scene/ItemAssets.h"
#include "scene/ItemBranches.h"
#include "scene/ItemBuildingBlocks.h"
#include "scene/ItemLimits.h"
#include "scene/LineNodes.h"
#include "scene/PanelNodes.h"
#include "scene/SpotIcons.h"
#include "scene/SystemColours.h"
#include "scene/Utils.h"

namespace vv {

using sg::Node;
using sg::NodePtr;
using sg::Vec3;

namespace {

using sg::kHalfPi;

// Sets the diffuse colour of the first material only when a colour is given and the node has
// geometry. Without a colour, the builder's own material stays as it is.
void setDiffuse(const NodePtr &n, const std::optional<Colour> &colour) {
    if (colour && n && n->geometry())
        n->geometry()->firstMaterial()->diffuse.contents = colour->toQColor();
}

// The icon a label spot carries; empty for none.
QString iconFor(const QString &subtype) {
    // Text and Pointer map to an empty name, so they carry no icon; any subtype not listed here
    // falls through to "info".
    static const std::pair<const char *, const char *> icons[] = {
        {"Info", "info"}, {"Warning", "warning"},    {"Question", "question"},
        {"Task", "task"}, {"Open Task", "openTask"}, {"Done Task", "doneTask"},
        {"Text", ""},     {"Pointer", ""},
    };
    for (const auto &[name, icon] : icons)
        if (subtype == QLatin1String(name))
            return QString::fromLatin1(icon);
    return QStringLiteral("info");
}

// The size's x is the panel's width, and the larger of y and z its height; a y larger than z, or
// the context's flat flag, lays the panel flat. For example, size (2, 3, 1) gives height 3 and a
// flat panel, and no size gives an upright 1 by 1 panel.
void buildImagePanel(ItemContext &c, bool billboard) {
    const float cornerRadius = c.number("ratio", 0);
    const Vec3 size = c.sizeAttribute().value_or(Vec3{1, 1, 1});
    const float w = static_cast<float>(size.x), d = static_cast<float>(size.y),
                h = static_cast<float>(size.z);
    const bool flat = c.flat || d > h;
    const float panelHeight = d > h ? d : h;
    const NodePtr &receiver = billboard ? c.useBillboard() : c.resultNode;

    // Everything the loader needs is copied now; the project folder is the one of this moment.
    c.environment.loads.loadInto(receiver, [asset = c.asset, folder = c.environment.folder(),
                                            limits = c.environment.limits,
                                            pictures = c.environment.pictures, flat, w, panelHeight,
                                            cornerRadius, h, offset = c.offset] {
        // The plane is made only when the load runs, from the values captured above; its corner
        // radius is the "ratio" attribute, which defaults to 0.
        NodePtr panel = makeAssetImagePlane(asset, folder, limits, w, panelHeight, cornerRadius,
                                            pictures.get());
        panel->setName(QStringLiteral("Image Panel"));
        if (flat) {
            setEulerX(panel, -kHalfPi);
            panel->setPosition({panel->position().x, 0, panel->position().z});
        } else {
            // An upright panel has d ≤ h, so h here equals panelHeight and the panel is lifted by
            // half its height.
            panel->setPosition({panel->position().x, h * 0.5f, panel->position().z});
        }
        // The offset is added after placing, so the plane's own x and z stay in its position.
        panel->setPosition(panel->position() + offset);
        return std::vector<NodePtr>{panel};
    });
}

void buildTextPanel(ItemContext &c, bool billboard) {
    // The name is cut to kMaxPanelCharacters before spotPanelHtml adds its style block.
    const QString html = spotPanelHtml(c.limitedText(c.name, kMaxPanelCharacters));
    // The text takes "txtcolor" where the item names one, as every other text does; panels
    // written before that take "color", as they always did.
    const std::optional<Colour> &text =
        c.attribute("txtcolor") && c.textColour ? c.textColour : c.colour;
    // A panel needs both colours; a name that is no colour falls back to the defaults.
    NodePtr panel = makePanel(html, colourOr(text, systemColour(SystemColour::Red)),
                              colourOr(c.backgroundColour, systemColour(SystemColour::Gray)), 0.075,
                              c.environment.loads);
    panel->setName(QStringLiteral("Text Panel"));
    panel->setScale({c.scale, c.scale, c.scale});
    if (c.flat)
        setEulerX(panel, -kHalfPi);
    const NodePtr &parent = billboard ? c.useBillboard() : c.resultNode;
    // The panel sits at the offset itself, without the label's lift.
    panel->setPosition(c.offset);
    parent->addChild(panel);
}

// The icon is loaded later into the receiver. Its node is taken out of the icon scene's root so
// that it can be handed over on its own; an unknown name logs and hands back nothing.
void loadIcon(const ItemContext &c, const NodePtr &receiver, const QString &icon) {
    c.environment.loads.loadInto(receiver, [icon, offset = c.offset]() -> std::vector<NodePtr> {
        const NodePtr scene = spotIconScene(icon);
        if (!scene || scene->children().empty()) {
            say("Oops, no scene");
            return {};
        }
        NodePtr node = scene->children().front();
        node->removeFromParent();
        // A scale of 0.1 turns the 1.6-unit plaque into one about 0.16 across, placed 0.2 above
        // the offset.
        node->setScale({0.1, 0.1, 0.1});
        node->setPosition(offset + Vec3{0, 0.2, 0});
        if (node->name().isEmpty())
            node->setName(icon);
        return {node};
    });
}

// The label's scale is 0.007 times the item's scale, so scale 2 gives 0.014; it stands 0.35 above
// the offset.
void buildLabel(ItemContext &c, bool billboard) {
    NodePtr label = makeTextNode(c.labelText(c.name), 0.02);
    setDiffuse(label, c.textColour);
    setEulerY(label, 0);
    label->setName(QStringLiteral("Text"));
    const double s = 0.007f * c.scale;
    label->setScale({s, s, s});
    label->setPosition(c.offset + Vec3{0, 0.35, 0});
    if (c.flat)
        setEulerX(label, -kHalfPi);
    const NodePtr &parent = billboard ? c.useBillboard() : c.resultNode;
    // Only a label outside the billboard takes the item's rotation.
    if (!billboard)
        label->setEulerAngles(c.rotation);
    parent->addChild(label);

    const QString icon = iconFor(c.subtype);
    // A Text spot's label is larger (0.01 times the scale) and drops back to the offset's height.
    // A fully transparent 0.1 box at y 0.05 gives picking something to hit.
    if (c.subtype == QLatin1String("Text")) {
        setDiffuse(label, c.textColour);
        const double t = 0.01f * c.scale;
        label->setScale({t, t, t});
        label->setPosition(label->position() - Vec3{0, 0.35, 0});
        auto box = sg::Geometry::make(sg::Box{0.1, 0.1, 0.1, 0});
        box->firstMaterial()->diffuse.contents = Colour::fromComponents(1, 1, 1, 0).toQColor();
        auto picking = Node::make(box);
        picking->setPosition({0, 0.05, 0});
        parent->addChild(picking);
    } else if (c.subtype == QLatin1String("Pointer")) {
        setDiffuse(label, c.textColour);
        label->setPosition(label->position() - Vec3{0, 0.18, 0});
        NodePtr pointer = makeQuiver(0.15, 0.3, 0);
        pointer->setName(QStringLiteral("Pointer"));
        for (std::size_t i = 0; i < 2 && i < pointer->children().size(); ++i)
            setDiffuse(pointer->children()[i], c.colour);
        setEulerX(pointer, -kHalfPi);
        pointer->setPosition({pointer->position().x, 0.15, pointer->position().z});
        parent->addChild(pointer);
    }
    // Only Text and Pointer give an empty icon; every other subtype loads its icon into the same
    // parent as the label.
    if (!icon.isEmpty())
        loadIcon(c, parent, icon);
}

} // namespace

// A name that already has a style block passes through unchanged; otherwise a sans-serif block is
// put in front of it, so "Hello" becomes the style block followed by "Hello".
QString spotPanelHtml(const QString &name) {
    if (name.contains(QLatin1String("<style>")))
        return name;
    return QStringLiteral("<style> body { font-family: sans-serif; } </style>") + name;
}

// A subtype starting with "Panel" whose asset starts with "http" or "$SERVER" becomes an image
// panel, any other Panel a text panel, and every other subtype a label.
void buildSpotItem(ItemContext &c) {
    const bool billboard = c.billboard();
    const bool panel = c.subtype.startsWith(QLatin1String("Panel"));
    if (panel &&
        (c.asset.startsWith(QLatin1String("http")) || c.asset.startsWith(QLatin1String("$SERVER"))))
        buildImagePanel(c, billboard);
    else if (panel)
        buildTextPanel(c, billboard);
    else
        buildLabel(c, billboard);

    // Only exactly two points turn the spot: it turns about y from +z towards the second point as
    // seen from the first. Billboards and any other point count keep their heading.
    if (!billboard && c.points.size() == 2)
        setEulerY(c.resultNode, headingY({0, 0, 1}, c.points[1] - c.points[0]));
    // Without points, the result node keeps the position it already has.
    if (!c.points.empty())
        c.resultNode->setPosition(c.points.front());
}

} // namespace vv
