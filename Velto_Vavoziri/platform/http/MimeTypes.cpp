/*
 * Maps a file name to a content type by its last extension, compared against a fixed table without
 * regard to ASCII case. Text types carry "charset=utf-8". A name with no usable extension, or one
 * the table does not list, gets "application/octet-stream".
 */
#include "platform/http/MimeTypes.h"

#include "platform/http/Request.h"

#include <utility>

namespace vv::http {

std::string_view mimeType(std::string_view fileName) {
    // Searched front to back with the first match winning; no extension appears twice, so the
    // order does not change any result. Entries are lowercase, and equalsIgnoringCase lets "PNG"
    // match "png".
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"arproject", "application/json; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"md", "text/markdown; charset=utf-8"},
        {"csv", "text/csv; charset=utf-8"},
        {"xml", "application/xml"},
        {"sh", "text/x-shellscript; charset=utf-8"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"heic", "image/heic"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"bmp", "image/bmp"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"pdf", "application/pdf"},
        {"zip", "application/zip"},
        {"gltf", "model/gltf+json"},
        {"glb", "model/gltf-binary"},
        {"obj", "model/obj"},
        {"stl", "model/stl"},
        {"usdz", "model/vnd.usdz+zip"},
        {"usd", "model/vnd.usd"},
        {"usda", "model/vnd.usda"},
        {"reality", "model/vnd.reality"},
        {"scn", "application/octet-stream"},
        {"dae", "model/vnd.collada+xml"},
        {"fbx", "application/octet-stream"},
        {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},
        {"wav", "audio/wav"},
        {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},
        {"mov", "video/quicktime"},
        {"webm", "video/webm"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"wasm", "application/wasm"},
    };
    // Only the last path segment counts, so a dot in a directory name ("a.b/readme") is not taken
    // as an extension.
    size_t slash = fileName.find_last_of('/');
    if (slash != std::string_view::npos)
        fileName.remove_prefix(slash + 1);
    size_t dot = fileName.find_last_of('.');
    // No dot, or a trailing dot ("file."), means no extension. A leading dot counts: "/.bashrc"
    // yields "bashrc", which is unlisted and falls through. "a.tar.gz" yields "gz".
    if (dot != std::string_view::npos && dot + 1 < fileName.size()) {
        std::string_view ext = fileName.substr(dot + 1);
        for (const auto &[e, type] : kTypes)
            if (equalsIgnoringCase(e, ext))
                return type;
    }
    return "application/octet-stream";
}

} // namespace vv::http
