#pragma once
// The include rules of the source folders, checked over the sources as they are on disk. The
// include roots of cmake/VvLibrary.cmake already refuse most wrong includes at compile time; what
// they let through is caught here:
//   - an include of another library's header that the including library does not name in its own
//     list (it compiles when a library it names shows that header's folder PUBLIC);
//   - an include of another library's private header;
//   - a product file that no library lists (it would escape these rules);
//   - any include that starts with "../" or goes up a folder inside its path, in any of our trees:
//     it gets past the include roots.
// The lists come from the record cmake/VvLibrary.cmake writes at configure time.

#include <istream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vv::test::layering {

// One library (or program) of the source tree, as its CMakeLists.txt declares it. Paths are
// relative to the product root (Velto_Vavoziri/).
struct Layer {
    std::string target;
    std::set<std::string> uses;
    std::vector<std::string> files;
    std::set<std::string> privateHeaders;
};

// The record: blocks of the lines "target T", "uses ...", "files ...", "private ...".
std::vector<Layer> readLayers(std::istream &record);

// A source file as found on disk, with the targets of its include lines.
struct SourceFile {
    std::string path;                  // relative to the product root, or to the repository
    bool product = true;               // under the product root: every rule applies
    std::vector<std::string> includes; // "a/b.h" of #include "a/b.h" or <a/b.h>
};

// The targets of the #include lines of a file's text.
std::vector<std::string> includesOf(std::string_view text);

// One line per broken rule, naming the file, the include and the rule; empty when all hold.
std::vector<std::string> violations(const std::vector<Layer> &layers,
                                    const std::vector<SourceFile> &files);

} // namespace vv::test::layering
