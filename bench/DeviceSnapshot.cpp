/*
 * Builds the messages a benchmark feeds in as one phone snapshot: a large item list, a PNG
 * screenshot, a GLB scene, a space map sized to bring the total near kSnapshotBytes, and a user
 * record, each wrapped by messageBytes. One generator with a fixed seed feeds both the screenshot
 * and the space map, so repeated calls give the same bytes.
 */
#include "DeviceSnapshot.h"

#include "peerlink/ARSpaceMap.h"
#include "peerlink/VavoziriMessage.h"
#include "support/GlbWriter.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace vv::bench {

namespace {

std::vector<float> placed(float x, float y, float z) {
    // An identity rotation with x, y, z in elements 12 to 14, the translation column of a
    // column-major 4×4 matrix.
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// The space map of a furnished room: feature points, planes with outlines of 24 vertices,
// anchors, and meshes of the room's surfaces making up the rest of `bytes`.
QByteArray spaceMap(std::mt19937 &random, qsizetype bytes) {
    std::uniform_real_distribution<float> spread(-5, 5);
    ARSpaceMap map;
    map.center = {0, 0, 0};
    map.extent = {10, 4, 10};
    map.sessionId = "session";
    map.contextId = "context";
    for (int i = 0; i < kPoints; ++i)
        map.points.insert(map.points.end(),
                          {spread(random), spread(random) * 0.4f, spread(random)});
    for (int i = 0; i < kPlanes; ++i) {
        ARPlane plane;
        plane.name = "plane " + std::to_string(i);
        plane.id = std::to_string(i);
        // Plane 0 is the floor at height -1.2; after it, i % 3 of zero gives a horizontal table (i
        // = 3, 6, …) and any other i a vertical wall.
        plane.type = i == 0 ? "floor" : i % 3 ? "wall" : "table";
        plane.alignment = i % 3 ? "vertical" : "horizontal";
        plane.transform =
            placed(spread(random), i == 0 ? -1.2f : spread(random) * 0.4f, spread(random));
        plane.center = {0.1f, 0, -0.1f};
        plane.extent = {1.5f, 0, 0.8f, 0.3f};
        for (int k = 0; k < 24; ++k)
            plane.points.insert(plane.points.end(),
                                {0.75f * std::cos(k * 0.2618f), 0, 0.4f * std::sin(k * 0.2618f)});
        map.planes.push_back(std::move(plane));
    }
    for (int i = 0; i < kAnchors; ++i)
        map.anchors.push_back({"anchor " + std::to_string(i), std::to_string(i), "anchor",
                               placed(spread(random), spread(random) * 0.4f, spread(random))});
    // Encodes the whole map each time, so its cost grows with every mesh added.
    auto json = [&] { return QByteArray::fromStdString(encode(map).dump()); };
    QByteArray text = json();
    while (text.size() < bytes) {
        ARMesh mesh;
        for (int i = 0; i < 3000; ++i)
            mesh.points.insert(mesh.points.end(), {spread(random), spread(random), spread(random)});
        for (int i = 0; i < 3000; ++i)
            mesh.indices.push_back(std::int16_t(i));
        map.meshes.push_back(std::move(mesh));
        // The size is measured only every sixteen meshes, so the result can exceed `bytes` by up
        // to sixteen meshes' encoding.
        if (map.meshes.size() % 16 == 0)
            text = json();
    }
    return text;
}

} // namespace

QByteArray messageBytes(const char *type, QByteArray data) {
    return VavoziriMessage{QString::fromLatin1(type), QStringLiteral("VAVOZIRI"), std::move(data)}
        .toJson();
}

// What a phone sends for one snapshot, in the order it sends it.
std::vector<QByteArray> deviceSnapshotMessages() {
    std::mt19937 random(11);
    std::vector<QByteArray> messages;
    std::string items = "{\"items\":[";
    for (int i = 0; i < 20000; ++i) {
        if (i)
            items += ',';
        items += "{\"name\":\"Item " + std::to_string(i) +
                 "\",\"position\":[1.25,0.5,-3.75],\"visible\":true,\"tags\":[\"a\",\"b\"]}";
    }
    items += "]}";
    messages.push_back(messageBytes("SNAPSHOT", QByteArray::fromStdString(items)));

    QImage screen(1170, 2532, QImage::Format_RGB32);
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            screen.setPixel(x, y, qRgb(x / 5, y / 10, int(random() % 32)));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    screen.save(&buffer, "PNG");
    messages.push_back(messageBytes("SCREENSHOT", png));

    const std::string glb = test::makeGlb({test::glbGrid("Room", 160)});
    messages.push_back(messageBytes("SCENESHOT", QByteArray::fromStdString(glb)));

    qsizetype sent = 0;
    for (const QByteArray &m : messages)
        sent += m.size();
    // Base64 makes four bytes of three.
    const qsizetype mapBytes = std::max<qsizetype>((kSnapshotBytes - sent) * 3 / 4, 1 << 20);
    messages.push_back(messageBytes("MAPSHOT", spaceMap(random, mapBytes)));
    messages.push_back(messageBytes("USERSHOT", R"({"device":"Phone","user":"ann"})"));
    return messages;
}

} // namespace vv::bench
