#pragma once
// Content types by file extension (ASCII case ignored). Pure function: any thread.

#include <string_view>

namespace vv::http {

// "application/octet-stream" for an unknown extension.
std::string_view mimeType(std::string_view fileName);

} // namespace vv::http
