#pragma once
// Draws a FrameState with OpenGL 3.3 core into the framebuffer that is bound. It owns the GPU
// copies of meshes and textures for one GL context: a mesh is uploaded once per geometry and
// shared by every node (and clone) that shows the geometry, and uploaded again only when the
// geometry's mesh changed. Many opaque nodes of one geometry and material are drawn in one
// instanced call.
//
// Draw order: rendering order first; within one order opaque draws front to back, then
// transparent ones back to front.
//
// Threads: the thread whose GL context is current (the main thread for widgets); create,
// render and destroy with the same context current.

#include "platform/render/FrameState.h"
#include "platform/sg/Geometry.h"

#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>

#include <memory>
#include <unordered_map>

class QOpenGLTexture;

namespace vv::sg {

class SceneRenderer : protected QOpenGLExtraFunctions {
public:
    SceneRenderer();
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer &) = delete;
    SceneRenderer &operator=(const SceneRenderer &) = delete;

    // Clears to `background` and draws the frame into the bound framebuffer, viewport of
    // frame.viewport (device pixels).
    void render(const FrameState &frame, const QColor &background);

    // Draw calls and instanced groups of the last frame (for benchmarks and tests).
    int lastDrawCalls() const { return drawCalls_; }
    int lastInstancedNodes() const { return instancedNodes_; }
    // Geometries that have a GPU copy.
    size_t uploadedMeshCount() const { return meshes_.size(); }

private:
    struct GpuElement {
        unsigned mode = 0x0004; // GL_TRIANGLES
        int count = 0;
        size_t offset = 0; // bytes into the index buffer
    };
    struct GpuMesh {
        std::weak_ptr<Geometry> geometry;
        std::uint64_t revision = 0;
        unsigned vao = 0, buffers[4] = {0, 0, 0, 0};
        bool normals = false, texcoords = false;
        std::vector<GpuElement> elements;
        BoundingBox bounds;
    };
    struct Texture {
        std::unique_ptr<QOpenGLTexture> texture;
        bool alpha = false;
        int unusedFrames = 0;
    };
    struct Call;
    // Locations of the shader's uniforms, looked up once: by name every draw would search again.
    struct Uniforms {
        int viewProjection = -1, eye = -1, diffuse = -1, textured = -1, texture = -1, emission = -1,
            specular = -1, shininess = -1, lighting = -1, hasNormals = -1, opacity = -1,
            ambient = -1, lightCount = -1, lightType = -1, lightColor = -1, lightPosition = -1,
            lightDirection = -1, lightCone = -1;
    };

    GpuMesh *mesh(const std::shared_ptr<Geometry> &geometry);
    void release(GpuMesh &m);
    Texture *texture(const MaterialProperty &property);
    void setMaterial(const Material &material, double opacity, Texture *tex);
    void draw(const Call &call, const std::vector<float> *instances);

    QOpenGLShaderProgram program_;
    Uniforms uniforms_;
    std::unordered_map<const Geometry *, GpuMesh> meshes_;
    std::unordered_map<QString, Texture> textures_;
    unsigned instanceBuffer_ = 0;
    int drawCalls_ = 0;
    int instancedNodes_ = 0;
    std::uint64_t frameNumber_ = 0;
};

} // namespace vv::sg
