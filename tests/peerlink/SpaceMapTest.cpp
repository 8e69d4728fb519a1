#include "peerlink/ARSpaceMap.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

json plane(const char *type = "floor") {
    return {{"name", "p"},      {"id", "1"},           {"type", type},
            {"transform", json::array({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, -1.25, 2, 1})},
            {"alignment", "horizontal"}, {"center", {0, 0, 0}}, {"extent", {1, 0, 2, 0.5}},
            {"points", {0, 0, 0, 1, 0, 0, 1, 0, 1}}};
}

json fullMap() {
    return {{"center", {0, 0, 0}},
            {"extent", {1, 1, 1}},
            {"anchors", {{{"name", "a"}, {"id", "2"}, {"type", "t"}, {"transform", json::array()}}}},
            {"planes", {plane("wall"), plane()}},
            {"meshes", {{{"points", {1, 2, 3}}, {"indices", {0, 1, -2}}}}},
            {"points", {1, 2, 3, 4, 5, 6, 7}},
            {"sessionId", "s"},
            {"contextId", "c"}};
}

} // namespace

TEST(SpaceMap, DecodesAWholeMap) {
    auto map = vv::decodeSpaceMap(fullMap());
    ASSERT_EQ(map.planes.size(), 2u);
    ASSERT_NE(map.floorPlane(), nullptr);
    EXPECT_EQ(map.floorPlane(), &map.planes[1]);
    EXPECT_FLOAT_EQ(map.floorPlane()->transform[13], -1.25f);
    auto points = map.featurePoints();
    ASSERT_EQ(points.size(), 2u); // the seventh value is ignored
    EXPECT_FLOAT_EQ(points[1].z, 6);
    EXPECT_EQ(map.meshes[0].indices[2], -2);

    json empty = {{"center", json::array()}, {"extent", json::array()}, {"anchors", json::array()},
                  {"planes", json::array()}, {"meshes", json::array()}, {"points", json::array()},
                  {"sessionId", ""},         {"contextId", ""}};
    auto none = vv::decodeSpaceMap(empty);
    EXPECT_TRUE(none.planes.empty());
    EXPECT_EQ(none.floorPlane(), nullptr);
}

TEST(SpaceMap, StrictDecodingTable) {
    struct Case {
        const char *what;
        std::function<void(json &)> change;
        bool decodes;
    } cases[] = {
        {"unknown keys at every level", [](json &m) { m["extra"] = 1; m["planes"][0]["more"] = "x"; }, true},
        {"short transform", [](json &m) { m["planes"][0]["transform"] = json::array({1, 2}); }, true},
        {"missing contextId", [](json &m) { m.erase("contextId"); }, false},
        {"null sessionId", [](json &m) { m["sessionId"] = nullptr; }, false},
        {"points not a list", [](json &m) { m["points"] = "1 2 3"; }, false},
        {"number beyond float range", [](json &m) { m["points"][0] = 1e39; }, false},
        {"string in numbers", [](json &m) { m["center"][0] = "0"; }, false},
        {"null in a list", [](json &m) { m["points"][1] = nullptr; }, false},
        {"index out of 16-bit range", [](json &m) { m["meshes"][0]["indices"][0] = 40000; }, false},
        {"fractional index", [](json &m) { m["meshes"][0]["indices"][0] = 1.5; }, false},
        {"whole float index", [](json &m) { m["meshes"][0]["indices"][0] = 3.0; }, true},
        {"plane without alignment", [](json &m) { m["planes"][1].erase("alignment"); }, false},
        {"anchor is no object", [](json &m) { m["anchors"][0] = 5; }, false},
        {"floor in capitals", [](json &m) { m["planes"][1]["type"] = "Floor"; }, true},
    };
    for (const auto &c : cases) {
        json m = fullMap();
        c.change(m);
        if (c.decodes)
            EXPECT_NO_THROW(vv::decodeSpaceMap(m)) << c.what;
        else
            EXPECT_THROW(vv::decodeSpaceMap(m), vv::SpaceMapError) << c.what;
    }
    json capital = fullMap();
    capital["planes"][1]["type"] = "Floor";
    EXPECT_EQ(vv::decodeSpaceMap(capital).floorPlane(), nullptr);
    EXPECT_THROW(vv::decodeSpaceMap(std::string_view("not json")), vv::SpaceMapError);
    EXPECT_THROW(vv::decodeSpaceMap(std::string_view("[]")), vv::SpaceMapError);
}

TEST(SpaceMap, RecordsWriteTheirKeysInFieldOrderAndReadBack) {
    auto map = vv::decodeSpaceMap(fullMap());
    auto written = vv::encode(map);
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"center", "extent", "anchors", "planes", "meshes", "points",
                                              "sessionId", "contextId"}));
    auto again = vv::decodeSpaceMap(json::parse(written.dump()));
    EXPECT_EQ(again.planes[1].transform, map.planes[1].transform);

    json node = {{"name", "n"}, {"type", "t"}, {"position", "0 0 0"}, {"rotation", ""}, {"scaling", ""},
                 {"opacity", 0.5}, {"hidden", false}, {"vertices", 8}, {"polygons", 12}, {"materials", 1},
                 {"children", json::array()}};
    json deep = node;
    for (int i = 0; i < 100; ++i) {
        json parent = node;
        parent["children"] = json::array({deep});
        deep = parent;
    }
    EXPECT_THROW(vv::decodeScnNode(deep), vv::SpaceMapError);
    auto back = vv::decodeScnNode(json::parse(vv::encode(vv::decodeScnNode(node)).dump()));
    EXPECT_EQ(back.polygons, 12);
    node["vertices"] = 1.5;
    EXPECT_THROW(vv::decodeScnNode(node), vv::SpaceMapError);
}
