/*
 * Reads the per-library record into layers, extracts include targets from source text line by
 * line, and checks every file's includes against those layers. readLayers and includesOf produce
 * the two inputs that violations consumes. violations first maps each listed file and private
 * header to its layer. It then reports, for every file, includes that climb out of the include
 * roots. For product files only, it also reports a missing owner, an include of another layer that
 * is not named in uses, and an include of another layer's private header, with messages kept in
 * the order of the given files and includes.
 */
#include "layering/LayerRules.h"

#include <map>
#include <sstream>

namespace vv::test::layering {
namespace {

// Splits on any run of whitespace, so a value part of only blanks, such as the record line "uses
// ", gives an empty list rather than one empty word.
std::vector<std::string> words(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// Strips only blanks and tabs from the front; a carriage return or other whitespace is left in
// place.
std::string_view skipSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    // substr from position 0 never throws and clips to the string's length, so a prefix longer
    // than s just compares unequal.
    return s.substr(0, prefix.size()) == prefix;
}

// An absolute path, or one that climbs a folder, leaves the include roots behind.
bool reachesOut(std::string_view include) {
    // Catches "/x", "..", "../x", "a/../b" and "a/..", while names such as "a..b" or "..x" pass;
    // the tail test takes the last three characters, or the whole string when it is shorter, so
    // "a/.." is caught by its end.
    return startsWith(include, "/") || include == ".." || startsWith(include, "../") ||
           include.find("/../") != std::string_view::npos ||
           include.substr(include.size() < 3 ? 0 : include.size() - 3) == "/..";
}

std::string quoted(const std::string &include) {
    // Messages always show quotes, even for an include the file wrote with angle brackets.
    return "#include \"" + include + "\"";
}

} // namespace

// A line's key is its text up to the first blank, and lines before the first "target" line or with
// unknown keys are dropped. Repeated "uses" or "private" lines merge into their sets, whereas
// "files" lines append, so duplicates survive in files. A "target" line with no name still opens a
// layer, with an empty target.
std::vector<Layer> readLayers(std::istream &record) {
    std::vector<Layer> layers;
    for (std::string line; std::getline(record, line);) {
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::vector<std::string> values =
            space == std::string::npos ? std::vector<std::string>() : words(line.substr(space));
        if (key == "target") {
            layers.push_back({});
            layers.back().target = values.empty() ? std::string() : values.front();
        } else if (layers.empty()) {
            continue;
        } else if (key == "uses") {
            layers.back().uses.insert(values.begin(), values.end());
        } else if (key == "files") {
            layers.back().files.insert(layers.back().files.end(), values.begin(), values.end());
        } else if (key == "private") {
            layers.back().privateHeaders.insert(values.begin(), values.end());
        }
    }
    return layers;
}

// Walks the text one line at a time; the last line is taken even without a final newline.
std::vector<std::string> includesOf(std::string_view text) {
    std::vector<std::string> includes;
    while (!text.empty()) {
        const auto end = text.find('\n');
        // The line stops at the newline, so a CRLF line keeps its carriage return, which only
        // matters if it falls before the closing delimiter.
        std::string_view line = skipSpace(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!startsWith(line, "#"))
            continue;
        // Blanks may sit both before and after the hash, as in "  #  include <QString>".
        line = skipSpace(line.substr(1));
        if (!startsWith(line, "include"))
            continue;
        // Any directive starting with these seven letters gets here; one like "#include_next" is
        // then dropped by the delimiter check below.
        line = skipSpace(line.substr(7));
        // A macro include such as "#include MACRO" has no delimiter and yields nothing.
        if (line.empty() || (line.front() != '"' && line.front() != '<'))
            continue;
        const char close = line.front() == '"' ? '"' : '>';
        // The closing mark is searched from the second character, so an unclosed name yields
        // nothing and anything after the close, like a trailing comment, is ignored.
        const auto last = line.find(close, 1);
        if (last != std::string_view::npos)
            includes.emplace_back(line.substr(1, last - 1));
    }
    return includes;
}

std::vector<std::string> violations(const std::vector<Layer> &layers,
                                    const std::vector<SourceFile> &files) {
    // Keys are paths exactly as the record spells them, and include targets are looked up as the
    // same strings; a file listed by two layers ends up owned by the later one, since each
    // assignment overwrites.
    std::map<std::string, const Layer *> owner;
    for (const Layer &layer : layers) {
        for (const std::string &file : layer.files)
            owner[file] = &layer;
        for (const std::string &file : layer.privateHeaders)
            owner[file] = &layer;
    }
    std::vector<std::string> broken;
    for (const SourceFile &file : files) {
        for (const std::string &include : file.includes) {
            // The climbing rule runs for every file, product or not, and before the ownership
            // checks.
            if (reachesOut(include))
                broken.push_back(file.path + ": " + quoted(include) +
                                 " reaches past the include roots; name the folder from the "
                                 "product root instead");
        }
        if (!file.product)
            continue;
        const auto self = owner.find(file.path);
        // An unlisted product file is reported once, and its includes are not checked against any
        // layer.
        if (self == owner.end()) {
            broken.push_back(file.path + ": no library lists this file in its CMakeLists.txt");
            continue;
        }
        const Layer &from = *self->second;
        for (const std::string &include : file.includes) {
            const auto found = owner.find(include);
            // Includes no layer owns, such as system or third-party headers, and includes within
            // the file's own layer, private headers included, pass.
            if (found == owner.end() || found->second == &from)
                continue;
            const Layer &to = *found->second;
            // Only the including layer's own uses count, not those of the layers it uses, so a
            // header reachable through a PUBLIC dependency is still reported.
            if (!from.uses.count(to.target))
                broken.push_back(file.path + ": " + quoted(include) + " belongs to " + to.target +
                                 ", which " + from.target + " does not name in its list");
            // This check runs independently of the uses check, so a private header of an unnamed
            // layer gives two lines.
            if (to.privateHeaders.count(include))
                broken.push_back(file.path + ": " + quoted(include) + " is private to " +
                                 to.target);
        }
    }
    return broken;
}

} // namespace vv::test::layering
