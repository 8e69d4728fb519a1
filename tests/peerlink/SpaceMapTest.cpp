/*
 * Checks how space map records are read from JSON, either from a parsed nlohmann::json value or
 * straight from text, and written back by encode. Decoding is strict about types and required
 * keys, throwing SpaceMapError, but it ignores unknown keys. fullMap and plane give one valid map
 * that each case changes in a single place, on the value or in its compact text. The text reader
 * is compared against decoding the parsed value, and the reader that splits meshes over
 * PartHelpers threads against the text reader in one piece. Both the resulting map and the error
 * message must match.
 */
#include "peerlink/ARSpaceMap.h"
#include "peerlink/PartHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using nlohmann::json;

namespace {

// Values 12 to 14 of the transform hold the translation (0.5, -1.25, 2), which is why value 13 is
// checked as -1.25. The extent has a fourth value, a turn, and the points make three vertices.
json plane(const char *type = "floor") {
    return {{"name", "p"},
            {"id", "1"},
            {"type", type},
            {"transform", json::array({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, -1.25, 2, 1})},
            {"alignment", "horizontal"},
            {"center", {0, 0, 0}},
            {"extent", {1, 0, 2, 0.5}},
            {"points", {0, 0, 0, 1, 0, 0, 1, 0, 1}}};
}

// The wall comes before the floor, so the floor plane is the second record. There are seven point
// values so one is left over, and the mesh has a negative index. The anchor's empty transform
// still decodes, since transform length is not checked when decoding.
json fullMap() {
    return {
        {"center", {0, 0, 0}},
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
    // floorPlane points into the map's own planes vector and gives null when no plane has the type
    // "floor".
    ASSERT_NE(map.floorPlane(), nullptr);
    EXPECT_EQ(map.floorPlane(), &map.planes[1]);
    EXPECT_FLOAT_EQ(map.floorPlane()->transform[13], -1.25f);
    auto points = map.featurePoints();
    // featurePoints groups the values into whole triples: seven values give points (1, 2, 3) and
    // (4, 5, 6).
    ASSERT_EQ(points.size(), 2u); // the seventh value is ignored
    EXPECT_FLOAT_EQ(points[1].z, 6);
    // Negative indices are kept as they are, as long as they fit 16 bits.
    EXPECT_EQ(map.meshes[0].indices[2], -2);

    // Every required key is present but empty, which decodes to a map with no planes and no floor.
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
        {"unknown keys at every level",
         [](json &m) {
             // Unknown keys are ignored both on the map and inside a plane.
             m["extra"] = 1;
             m["planes"][0]["more"] = "x";
         },
         true},
        {"short transform",
         [](json &m) {
             // Decoding does not check how long a transform is; placing the plane later is what
             // rejects a short one.
             m["planes"][0]["transform"] = json::array({1, 2});
         },
         true},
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
    // Each case starts from a fresh map, so a change never carries over to the next case.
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
    // The floor is found only by the exact lowercase type, so "Floor" decodes but gives no floor
    // plane.
    EXPECT_EQ(vv::decodeSpaceMap(capital).floorPlane(), nullptr);
    // Text that is no JSON and JSON whose top level is not an object both throw, not just wrong
    // keys.
    EXPECT_THROW(vv::decodeSpaceMap(std::string_view("not json")), vv::SpaceMapError);
    EXPECT_THROW(vv::decodeSpaceMap(std::string_view("[]")), vv::SpaceMapError);
}

TEST(SpaceMap, RecordsWriteTheirKeysInFieldOrderAndReadBack) {
    auto map = vv::decodeSpaceMap(fullMap());
    // Iterating the result gives the keys in the record's field order, not in the alphabetical
    // order of fullMap's own dump.
    auto written = vv::encode(map);
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"center", "extent", "anchors", "planes", "meshes",
                                              "points", "sessionId", "contextId"}));
    // Writing to text and reading back keeps the transform values exactly.
    auto again = vv::decodeSpaceMap(json::parse(written.dump()));
    EXPECT_EQ(again.planes[1].transform, map.planes[1].transform);

    json node = {{"name", "n"},    {"type", "t"},    {"position", "0 0 0"},      {"rotation", ""},
                 {"scaling", ""},  {"opacity", 0.5}, {"hidden", false},          {"vertices", 8},
                 {"polygons", 12}, {"materials", 1}, {"children", json::array()}};
    // After the loop, 101 nodes are nested each inside the next. Decoding throws at that depth
    // rather than following every level.
    json deep = node;
    for (int i = 0; i < 100; ++i) {
        json parent = node;
        parent["children"] = json::array({deep});
        deep = parent;
    }
    EXPECT_THROW(vv::decodeScnNode(deep), vv::SpaceMapError);
    // A single node survives a write and read round trip with its counts intact.
    auto back = vv::decodeScnNode(json::parse(vv::encode(vv::decodeScnNode(node)).dump()));
    EXPECT_EQ(back.polygons, 12);
    // Counts must be whole numbers, so 1.5 vertices is rejected.
    node["vertices"] = 1.5;
    EXPECT_THROW(vv::decodeScnNode(node), vv::SpaceMapError);
}

// A map is read from its text directly when it has the plain form devices write; whatever the
// text, the outcome (the map, or the error and its words) is what decoding the parsed value gives.
TEST(SpaceMap, ReadingTheTextGivesWhatDecodingTheParsedValueGives) {
    // Turns either result into one string, "map " plus the encoded map or "error " plus the
    // message. This way both the decoded values and the exact error wording are compared.
    auto outcome = [](const std::function<vv::ARSpaceMap()> &decode) {
        try {
            return "map " + vv::encode(decode()).dump();
        } catch (const vv::SpaceMapError &e) {
            return std::string("error ") + e.what();
        }
    };
    const std::string plain = fullMap().dump();
    // Edits the first match in the compact text. A pattern that is not found fails the test and
    // leaves the text unchanged.
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string text = plain;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    struct Case {
        const char *what;
        std::string text;
    };
    const Case cases[] = {
        {"compact", plain},
        {"indented", fullMap().dump(3)},
        {"tabs and line breaks", replaced(",\"extent\":", "\t,\r\n \"extent\" :\n")},
        {"empty lists and strings", json({{"center", json::array()},
                                          {"extent", json::array()},
                                          {"anchors", json::array()},
                                          {"planes", json::array()},
                                          {"meshes", json::array()},
                                          {"points", json::array()},
                                          {"sessionId", ""},
                                          {"contextId", ""}})
                                        .dump()},
        {"escaped name", replaced("\"name\":\"p\"", "\"name\":\"p\\u00e9\\\"q\\\\\"")},
        {"name not in ASCII", replaced("\"name\":\"p\"", "\"name\":\"K\xc3\xbc"
                                                         "che\"")},
        {"name not UTF-8", replaced("\"name\":\"p\"", "\"name\":\"K\xfc"
                                                      "che\"")},
        {"control character in a name", replaced("\"name\":\"p\"", "\"name\":\"p\x01\"")},
        {"unknown keys with nested values",
         replaced("\"sessionId\"", "\"extra\":{\"a\":[1,{\"b\":null},\"x\"],\"c\":true,\"d\":"
                                   "false,\"e\":-1.5e3},\"sessionId\"")},
        {"unknown key in a plane", replaced("\"name\":\"p\"", "\"more\":[[]],\"name\":\"p\"")},
        {"key twice", replaced("\"sessionId\":\"s\"", "\"sessionId\":\"s\",\"sessionId\":\"t\"")},
        {"unknown key twice", replaced("{\"anchors\"", "{\"x\":1,\"x\":2,\"anchors\"")},
        {"numbers in every form",
         replaced("\"points\":[1,2,3,4,5,6,7]",
                  "\"points\":[-0,0.5,1e2,1.5E-3,-2.25e+1,123456789012345678901234,3.4e38]")},
        {"number beyond float range", replaced("\"points\":[1,", "\"points\":[1e39,")},
        {"number beyond double range", replaced("\"points\":[1,", "\"points\":[1e400,")},
        {"number with a leading zero", replaced("\"points\":[1,", "\"points\":[01,")},
        {"number with a plus", replaced("\"points\":[1,", "\"points\":[+1,")},
        {"number without digits before the point", replaced("\"points\":[1,", "\"points\":[.5,")},
        {"number without digits after the point", replaced("\"points\":[1,", "\"points\":[1.,")},
        {"not a number", replaced("\"points\":[1,", "\"points\":[NaN,")},
        {"null among numbers", replaced("\"points\":[1,", "\"points\":[null,")},
        {"whole float index", replaced("\"indices\":[0,", "\"indices\":[3.0,")},
        {"index in exponent form", replaced("\"indices\":[0,", "\"indices\":[1e2,")},
        {"lowest index", replaced("\"indices\":[0,", "\"indices\":[-32768,")},
        {"index out of range", replaced("\"indices\":[0,", "\"indices\":[40000,")},
        {"fractional index", replaced("\"indices\":[0,", "\"indices\":[1.5,")},
        {"missing key", replaced("\"contextId\":\"c\",", "")},
        {"null value", replaced("\"sessionId\":\"s\"", "\"sessionId\":null")},
        {"string for numbers", replaced("\"points\":[1,2,3,4,5,6,7]", "\"points\":\"1 2\"")},
        {"list missing its end", replaced("\"points\":[1,2,3,4,5,6,7]", "\"points\":[1,2")},
        {"comma before the end", replaced("\"points\":[1,2,3,4,5,6,7]", "\"points\":[1,2,]")},
        {"text after the map", plain + " x"},
        {"white space after the map", plain + " \n"},
        {"cut short", plain.substr(0, plain.size() / 2)},
        {"empty", ""},
        {"a list", "[]"},
    };
    for (const Case &c : cases) {
        // With exceptions off, parse gives a discarded value for text that is not valid JSON. For
        // such text the direct reader must give that one fixed message, and otherwise exactly what
        // decoding the parsed value gives.
        const json value = json::parse(c.text, nullptr, false);
        const std::string expected = value.is_discarded()
                                         ? std::string("error the space map is no JSON")
                                         : outcome([&] { return vv::decodeSpaceMap(value); });
        EXPECT_EQ(outcome([&] { return vv::decodeSpaceMap(std::string_view(c.text)); }), expected)
            << c.what;
    }
}

// A large map's meshes are read in parts on helper threads where the list splits at its meshes;
// a split that falls anywhere else is noticed and the list read in one piece. Either way the
// result is the same.
TEST(SpaceMap, MeshesReadInPartsGiveWhatReadingInOnePieceGives) {
    // The meshes' values compared as they are: written out, they would take most of the time.
    struct Outcome {
        // error holds the message and rest the map encoded without its meshes. sizes holds each
        // mesh's point count followed by its index count. points and indices are all meshes'
        // values run together.
        std::string error, rest;
        std::vector<std::size_t> sizes;
        std::vector<float> points;
        std::vector<std::int16_t> indices;
        // The defaulted operator== compares every member, so values, sizes, rest and error must
        // all match.
        bool operator==(const Outcome &) const = default;
    };
    auto outcome = [](const std::function<vv::ARSpaceMap()> &decode) {
        Outcome out;
        try {
            vv::ARSpaceMap map = decode();
            for (const vv::ARMesh &mesh : map.meshes) {
                out.sizes.push_back(mesh.points.size());
                out.sizes.push_back(mesh.indices.size());
                out.points.insert(out.points.end(), mesh.points.begin(), mesh.points.end());
                out.indices.insert(out.indices.end(), mesh.indices.begin(), mesh.indices.end());
            }
            // Meshes are cleared before encoding, so rest holds only the remaining keys.
            map.meshes.clear();
            out.rest = vv::encode(map).dump();
        } catch (const vv::SpaceMapError &e) {
            out.error = e.what();
        }
        return out;
    };
    // Written as a device writes it (compact); the values vary from mesh to mesh.
    auto mapWith = [](int meshes, int points) {
        // Each mesh has 9000 point values, (i + m) % 1000 plus .25, and the indices 0 to 2999. The
        // top-level points list gets as many values as asked for.
        std::string text = fullMap().dump();
        std::string list = "[";
        for (int m = 0; m < meshes; ++m) {
            list += m ? ",{\"points\":[" : "{\"points\":[";
            for (int i = 0; i < 9000; ++i)
                list += (i ? "," : "") + std::to_string((i + m) % 1000) + ".25";
            list += "],\"indices\":[";
            for (int i = 0; i < 3000; ++i)
                list += (i ? "," : "") + std::to_string(i);
            list += "]}";
        }
        list += "]";
        std::string values = "[";
        for (int i = 0; i < points; ++i)
            values += (i ? "," : "") + std::to_string(i % 100) + ".5";
        values += "]";
        // nlohmann::json keeps object keys sorted, so the dumped mesh writes indices before points
        // and the text must be found in that order.
        const std::string oldMeshes = "[{\"indices\":[0,1,-2],\"points\":[1,2,3]}]";
        text.replace(text.find(oldMeshes), oldMeshes.size(), list);
        const std::string oldPoints = "\"points\":[1,2,3,4,5,6,7]";
        text.replace(text.find(oldPoints), oldPoints.size(), "\"points\":" + values);
        return text;
    };
    auto replacedAll = [](std::string text, const std::string &from, const std::string &to) {
        // Searching again past the inserted text means a replacement that itself ends in the
        // pattern is not matched again. The nested-values case relies on this.
        for (size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    const std::string meshes = mapWith(34, 10);
    std::string badLast = meshes;
    // The last mesh's index list starts with "\"indices\":[0,", which is 13 characters. Replacing
    // it puts 40000, out of the 16-bit range, only in the final mesh.
    badLast.replace(badLast.rfind("\"indices\":[0,"), 13, "\"indices\":[40000,");
    std::string nestedAfter = meshes;
    std::string nested;
    // 200000 small objects in an unknown key after the meshes, just before sessionId, which sorts
    // after meshes.
    for (int i = 0; i < 200000; ++i)
        nested += "{\"a\":1},";
    nestedAfter.replace(nestedAfter.find("\"sessionId\""), 11,
                        "\"extra\":[" + nested + "{}],\"sessionId\"");
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"many meshes", meshes},
        {"nested values in every mesh",
         replacedAll(meshes, "\"indices\":", "\"extra\":[{\"a\":1},{\"b\":[]}],\"indices\":")},
        {"a bad index in the last mesh", badLast},
        {"a few meshes before many points", mapWith(2, 300000)},
        {"no meshes before many points", mapWith(0, 300000)},
        {"objects after the meshes", nestedAfter},
        {"the last mesh cut short", meshes.substr(0, meshes.rfind("\"indices\""))},
    };
    // Three helper threads read the parts.
    vv::PartHelpers helpers(3);
    for (const auto &c : cases) {
        // Reading in one piece gives what reading the parsed value gives (the test above).
        const Outcome expected =
            outcome([&] { return vv::decodeSpaceMap(std::string_view(c.text)); });
        const Outcome inParts =
            outcome([&] { return vv::decodeSpaceMap(std::string_view(c.text), &helpers); });
        // The result is compared with == rather than EXPECT_EQ, so a failure prints only the error
        // instead of the whole vectors.
        EXPECT_TRUE(inParts == expected) << c.what << ": " << inParts.error;
    }
}
