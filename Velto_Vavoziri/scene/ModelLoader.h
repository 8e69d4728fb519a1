#pragma once
// Reads 3D model files (glTF and GLB, OBJ with its material file, COLLADA, FBX, STL, PLY and the
// rest of assimp's list) into scene-graph nodes: names, transforms, meshes, materials and
// textures. A file on disk may pull in only files of its own folder (material files and textures
// beside it); bytes that came from the network are read from memory and the importer may open no
// other file at all. USD files and the other platform's scene files cannot be read here.
//
// Threads: any thread; the nodes made are new and belong to the caller until handed over (the
// model node hands them to the main thread).

#include "platform/sg/Node.h"

#include <QByteArray>
#include <QString>

namespace vv {

class ModelLoader {
public:
    // The root of the loaded scene: its children are the model's top-level nodes. Null when the
    // file cannot be read; `error` then says why.
    static sg::NodePtr loadFile(const QString &path, QString *error = nullptr);
    // `fileName` only tells the format by its extension; nothing is read from disk.
    static sg::NodePtr loadBytes(const QByteArray &bytes, const QString &fileName,
                                 QString *error = nullptr);

    // USD and USDZ, and SceneKit's own scene files: nothing on Linux reads them.
    static bool isUnreadableOnLinux(const QString &fileName);
};

} // namespace vv
