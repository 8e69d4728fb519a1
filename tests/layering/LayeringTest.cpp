// The include rules of the source folders: the rules on a small tree of their own, then the sources
// as they are.
#include "layering/LayerRules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace vv::test::layering;
namespace fs = std::filesystem;

// low < mid < top; mid's header shows low's types, so low is PUBLIC in mid: top sees low's
// headers without naming low.
const std::vector<Layer> tree = {
    {"vv_low", {}, {"low/A.h", "low/A.cpp"}, {"low/Impl.h"}},
    {"vv_mid", {"vv_low"}, {"mid/M.h", "mid/M.cpp"}, {}},
    {"vv_top", {"vv_mid"}, {"top/T.h", "top/T.cpp"}, {}},
};

// Each case runs violations on one file alone against tree and compares the whole message list,
// order included.
TEST(LayerRules, EachRuleOnASmallTree) {
    struct Case {
        const char *name;
        SourceFile file;
        std::vector<std::string> broken;
    };
    // In "outside headers" no layer owns the targets, so nothing fires; in the last case
    // low/Impl.h would break the private rule, but the file is not a product file, so only
    // "../x.h" counts.
    const Case cases[] = {
        {"an edge in the folder's list", {"top/T.cpp", true, {"top/T.h", "mid/M.h"}}, {}},
        {"outside headers", {"top/T.cpp", true, {"QString", "asio.hpp", "gtest/gtest.h"}}, {}},
        {"an edge only a public dependency shows",
         {"top/T.cpp", true, {"low/A.h"}},
         {"top/T.cpp: #include \"low/A.h\" belongs to vv_low, which vv_top does not name in its "
          "list"}},
        {"an upward include",
         {"low/A.cpp", true, {"top/T.h"}},
         {"low/A.cpp: #include \"top/T.h\" belongs to vv_top, which vv_low does not name in its "
          "list"}},
        {"another folder's private header",
         {"mid/M.cpp", true, {"low/Impl.h"}},
         {"mid/M.cpp: #include \"low/Impl.h\" is private to vv_low"}},
        {"a private header in its own folder", {"low/A.cpp", true, {"low/Impl.h"}}, {}},
        {"climbing out of the include roots",
         {"top/T.cpp", true, {"../low/Impl.h", "mid/../low/A.h"}},
         {"top/T.cpp: #include \"../low/Impl.h\" reaches past the include roots; name the "
          "folder from the product root instead",
          "top/T.cpp: #include \"mid/../low/A.h\" reaches past the include roots; name the "
          "folder from the product root instead"}},
        {"a file no library lists",
         {"top/New.cpp", true, {"low/A.h"}},
         {"top/New.cpp: no library lists this file in its CMakeLists.txt"}},
        {"outside the product, only climbing counts",
         {"tests/top/TTest.cpp", false, {"low/Impl.h", "../x.h"}},
         {"tests/top/TTest.cpp: #include \"../x.h\" reaches past the include roots; name the "
          "folder from the product root instead"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(violations(tree, {c.file}), c.broken) << c.name;
}

TEST(LayerRules, IncludeLinesAndTheRecord) {
    // Covers spaced and tabbed directives, a trailing comment, a commented-out include, a macro
    // include, another directive and a last line with no newline or closing quote; only the first
    // three lines yield targets.
    EXPECT_EQ(includesOf("#include \"a/b.h\"\n  #  include <QString>\n#include\t\"c.h\" // why\n"
                         "// #include \"commented.h\"\n#include MACRO\n#pragma once\n"
                         "#include \"unclosed.h"),
              (std::vector<std::string>{"a/b.h", "QString", "c.h"}));

    // "uses " and "private " have nothing after the blank and must give empty sets, not a set
    // holding an empty string.
    std::istringstream record("target vv_low\nuses \nfiles low/A.h low/A.cpp\nprivate low/Impl.h\n"
                              "target vv_mid\nuses vv_low\nfiles mid/M.h mid/M.cpp\nprivate \n");
    const std::vector<Layer> layers = readLayers(record);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].target, "vv_low");
    EXPECT_TRUE(layers[0].uses.empty());
    // Compared with the hand-built tree above, so the parsed record and the fixture agree on the
    // same data.
    EXPECT_EQ(layers[0].files, tree[0].files);
    EXPECT_EQ(layers[0].privateHeaders, tree[0].privateHeaders);
    EXPECT_EQ(layers[1].uses, tree[1].uses);
    EXPECT_TRUE(layers[1].privateHeaders.empty());
}

// Every source file of our trees: the product's with every rule, the others' with the climbing
// rule alone.
std::vector<SourceFile> sourcesOnDisk(const fs::path &repository) {
    std::vector<SourceFile> files;
    // Product paths are made relative to the product folder so they match the record's paths;
    // files of the other trees keep their tree name in front, as tests/top/TTest.cpp does.
    for (const char *tree : {"Velto_Vavoziri", "tests", "bench", "fuzz", "tools"}) {
        const bool product = std::string_view(tree) == "Velto_Vavoziri";
        const fs::path top = repository / tree;
        // recursive_directory_iterator throws if one of these folders is missing.
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(top)) {
            const fs::path &path = entry.path();
            const std::string extension = path.extension().string();
            // Only regular .h, .cpp and .c files are read, and the extension test is
            // case-sensitive.
            if (!entry.is_regular_file() ||
                (extension != ".h" && extension != ".cpp" && extension != ".c"))
                continue;
            // Binary mode hands includesOf the bytes unchanged; a carriage return after a closing
            // delimiter does not affect the result.
            std::ifstream in(path, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            const fs::path base = product ? top : repository;
            files.push_back(
                {path.lexically_relative(base).generic_string(), product, includesOf(text.str())});
        }
    }
    return files;
}

TEST(Layering, TheSourcesKeepToTheirFoldersLists) {
    std::ifstream record(VV_LAYERS_FILE);
    // The record path goes into the failure message so a missing record is named.
    ASSERT_TRUE(record) << VV_LAYERS_FILE;
    const std::vector<Layer> layers = readLayers(record);
    // Every folder library and the application: a record that lost them would pass vacuously.
    ASSERT_GE(layers.size(), 20u);
    const std::vector<SourceFile> files = sourcesOnDisk(VV_SOURCE_DIR);
    // A floor on the file count guards against a wrong source folder that finds almost nothing and
    // so passes.
    ASSERT_GE(files.size(), 300u);
    for (const std::string &line : violations(layers, files))
        ADD_FAILURE() << line;
}

} // namespace
