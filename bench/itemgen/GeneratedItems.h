#pragma once
// The generated actions the item benchmarks build: items of every kind the generator builds,
// cycled through, with names that differ from item to item and points spread over a floor of
// 16 x 16 m. The same seed gives the same items on every run.

#include "scene/ItemBuildingBlocks.h"
#include "workspace/ItemElement.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vv::bench {

// One of each kind the generator builds, cycled through: spots of every subtype (labels with
// icons, texts, pointers, text and picture panels, billboards), routes of every subtype, zones,
// pictures, every geometry, lights, every instrument and gauge (with and without panel), 3D
// objects and avatars, building parts and volumes. A kind of 8 points is a volume: a floor
// rectangle and the same one a metre higher.
struct Kind {
    const char *type;
    const char *subtype;
    int points;
    const char *attributes;
    const char *name;
    const char *asset;
};
inline const Kind kKinds[] = {
    {"Spot", "Info", 1, "", "Kitchen", ""},
    {"Spot", "Warning", 2, "color: orange; scale: 1.5", "Mind the step", ""},
    {"Spot", "Question", 1, "flat: 1; rx: -90", "Which door?", ""},
    {"Spot", "Task", 1, "billboard: Yes", "Check the valve", ""},
    {"Spot", "Open Task", 1, "y: 0.2", "Open task", ""},
    {"Spot", "Done Task", 1, "txtcolor: #00FF00", "Done", ""},
    {"Spot", "Text", 1, "scale: 2", "Reception", ""},
    {"Spot", "Pointer", 1, "color: blue", "Here", ""},
    {"Spot", "Panel", 1, "bgcolor: white; color: black",
     "<h3>Opening hours</h3><p>Monday to Friday, 8 to 18</p>", ""},
    {"Spot", "Panel", 1, "wxdxh: 0.6x0.02x0.4; ratio: 0.02", "", "$SERVER/img/poster.png"},
    {"Route", "Distance", 2, "", "", ""},
    {"Route", "Distance", 2, "flat: 1; color: #FF00FF", "Door", ""},
    {"Route", "Radius", 2, "", "", ""},
    {"Route", "Pointer", 2, "", "Exit", ""},
    {"Route", "Direction", 2, "flat: 1", "Way out", ""},
    {"Route", "Link", 2, "width: 0.03", "", ""},
    {"Route", "Pipe", 5, "width: 0.05; color: gray", "", ""},
    {"Route", "Line", 2, "", "", ""},
    {"Route", "Polyline", 6, "color: green", "", ""},
    {"Route", "Path", 2, "", "", ""},
    {"Zone", "Carpet", 4, "", "Kitchen", ""},
    {"Zone", "Damaged Area", 5, "", "", ""},
    {"Zone", "Lawn", 4, "bgcolor: #00AA00", "", ""},
    {"Picture", "Photo", 2, "wxdxh: 0.8x0.01x0.6", "", ""},
    {"Picture", "Photo", 2, "wxdxh: 0.8x0.01x0.6", "", "$SERVER/img/poster.png"},
    {"Geometry", "Box", 1, "wxdxh: 0.5x0.5x0.5; ratio: 0.1; color: orange", "", ""},
    {"Geometry", "Sphere", 1, "wxdxh: 0.3x0.3x0.3", "", ""},
    {"Geometry", "Cone", 1, "wxdxh: 0.3x0.3x0.5; ratio: 0.2", "", ""},
    {"Geometry", "Cylinder", 1, "wxdxh: 0.2x0.2x0.8", "", ""},
    {"Geometry", "Circle", 1, "wxdxh: 0.6x0.6x0.1", "", ""},
    {"Geometry", "Arc", 1, "wxdxh: 0.4x0.05x0.4; ratio: 0.7; angle: 200; start: 30", "", ""},
    {"Geometry", "Plane", 2, "wxdxh: 1x0.01x0.6; ratio: 0.05", "", ""},
    {"Geometry", "Plane", 1, "wxdxh: 1x0.01x0.6; order: 2", "", "$SERVER/img/poster.png"},
    {"Geometry", "Pyramid", 1, "wxdxh: 0.4x0.4x0.5", "", ""},
    {"Geometry", "Capsule", 1, "wxdxh: 0.2x0.3x0.6", "", ""},
    {"Geometry", "Torus", 1, "wxdxh: 0.5x0.5x0.1", "", ""},
    {"Geometry", "Tube", 1, "wxdxh: 0.3x0.3x0.4; ratio: 0.6", "", ""},
    {"Geometry", "Arrow", 1, "wxdxh: 0.6x0.05x0.2; ratio: 0.3", "", ""},
    {"Geometry", "Triangle", 1, "wxdxh: 0.4x0.4x0.1; ratio: 0.2", "", ""},
    {"Geometry", "Prism", 1, "wxdxh: 0.4x0.4x0.3; sides: 6", "", ""},
    {"Geometry", "Star", 1, "wxdxh: 0.4x0.4x0.05; rays: 7; ratio: 0.5; billboard: 1", "", ""},
    {"Geometry", "Octahedron", 1, "wxdxh: 0.3x0.3x0.3", "", ""},
    {"Geometry", "Line", 4, "width: 0.01; color: cyan", "", ""},
    {"Geometry", "Box", 1, "wxdxh: 0.5x0.5x0.5; occlude: 1", "", ""},
    {"Spot", "Group", 1, "wxdxh: 0.5x0.5x0.5", "", ""},
    {"Geometry", "Light", 2, "intensity: 300; ambient: 20", "", ""},
    {"Data", "Label", 1, "wxdxh: 0.4x0.02x0.1; value: 21.5 C; bgcolor: black", "", ""},
    {"Data", "Lamp", 2, "wxdxh: 0.1x0.05x0.1; value: on", "", ""},
    {"Data", "Switch", 1, "wxdxh: 0.1x0.05x0.1; shape: round; value: yes", "", ""},
    {"Data", "Switch", 1, "wxdxh: 0.2x0.04x0.1; ratio: 0.7", "", ""},
    {"Data", "Knob", 1, "wxdxh: 0.1x0.1x0.03; value: 0.3", "", ""},
    {"Data", "Level", 1, "wxdxh: 0.5x0.02x0.1; value: 0.7; bgcolor: white", "", ""},
    {"Data", "Level", 1, "wxdxh: 0.5x0.02x0.2; value: 0.4; dx: 0.02", "", "$SERVER/img/poster.png"},
    {"Data", "Needle", 1, "wxdxh: 0.3x0.02x0.3; value: 45", "", ""},
    {"Data", "Arc", 1, "wxdxh: 0.3x0.02x0.3; value: 0.25; ratio: 0.9", "", ""},
    {"Data", "Slider", 2, "wxdxh: 0.5x0.02x0.1; value: 0.6", "", ""},
    {"3D Object", "Bed", 1, "scale: 0.5", "", "$SERVER/3D/BabyBed.glb"},
    {"Avatar", "Walker", 3, "occlude: 1", "", "$SERVER/3D/BabyBed.glb"},
    {"Building", "Round Column", 2, "", "", ""},
    {"Building", "Wall", 3, "", "", ""},
    {"Building", "Rail", 3, "", "", ""},
    {"Building", "Glass Partition", 3, "", "", ""},
    {"Volume", "Box", 8, "", "", ""},
};

inline std::vector<ItemElement> generatedItems(int count) {
    std::mt19937 random(23);
    std::uniform_real_distribution<float> spread(-8, 8);
    std::vector<ItemElement> items;
    items.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Kind &k = kKinds[static_cast<size_t>(i) % std::size(kKinds)];
        ItemElement item;
        item.type = k.type;
        item.subtype = k.subtype;
        item.id = "item" + std::to_string(i);
        // Names differ from item to item, as real labels do; the few glyphs repeat.
        item.name = *k.name ? std::string(k.name) + " " + std::to_string(i % 97) : "";
        item.asset = k.asset;
        item.attributes = k.attributes;
        float x = spread(random), z = spread(random);
        if (k.points == 8) {
            item.vertices = boxVertices(0.6f, 0.4f, 1.0f);
            for (auto &v : item.vertices) {
                v[0] += x;
                v[2] += z;
            }
        } else {
            for (int p = 0; p < k.points; ++p) {
                item.vertices.push_back({x, p % 3 == 2 ? 0.5f : 0.0f, z});
                x += spread(random) * 0.2f;
                z += spread(random) * 0.2f;
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

// The picture the picture panels, pictures, image planes and gauge panels of the generated items
// name ("$SERVER/img/poster.png") and the model of their 3D objects ("$SERVER/3D/BabyBed.glb",
// our own sample, as the catalog scaffold copies it), put into `project`.
inline void addAssets(const QTemporaryDir &project) {
    QDir(project.path()).mkpath(QStringLiteral("img"));
    QImage poster(256, 160, QImage::Format_RGB32);
    poster.fill(QColor(200, 120, 40));
    poster.save(project.filePath(QStringLiteral("img/poster.png")));
    QDir(project.path()).mkpath(QStringLiteral("3D"));
    if (!QFile::copy(QStringLiteral(":/samples/3D/BabyBed.glb"),
                     project.filePath(QStringLiteral("3D/BabyBed.glb"))))
        std::printf("the sample model could not be copied: 3D objects keep their placeholder\n");
}

} // namespace vv::bench
