#pragma once
// Reads one model with the model library and writes it as the answer (scene/ModelAnswer.h): the
// node tree as the file has it (with a bare root above a root that carries content or a transform,
// so nothing of the model is lost when its top-level nodes are moved elsewhere), one mesh per mesh
// of the file, materials, and the textures the materials name, decoded into pixels. A file on disk
// may pull in only files of its own folder (material files and textures beside it), read-only;
// bytes may pull in no file.
//
// Runs inside the reader program only: it is the part that meets the model library.

#include "scene/ModelAnswer.h"

#include <string>
#include <string_view>

namespace vv::modelreader {

// Each writes the whole answer into `out`: the model, or a failure with the model library's words.
void readFile(const std::string &path, ModelAnswerWriter &out);
// `fileName` only tells the format by its extension.
void readBytes(std::string_view bytes, const std::string &fileName, ModelAnswerWriter &out);

} // namespace vv::modelreader
