#include "platform/render/NodeFilterPass.h"

#include "platform/log/Say.h"
#include "platform/sg/ImageFilter.h"

#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QPainter>

namespace vv::sg {

namespace {

// One triangle strip over the whole viewport, made from the vertex number alone; the picture's
// top row is at the top of the viewport.
const char *kVertexShader = R"(#version 330 core
out vec2 vPlace;
void main() {
    vec2 p = vec2(float(gl_VertexID & 1) * 2.0 - 1.0, float(gl_VertexID >> 1) * 2.0 - 1.0);
    vPlace = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

const char *kFragmentShader = R"(#version 330 core
uniform sampler2D picture;
in vec2 vPlace;
out vec4 fragColor;
void main() {
    fragColor = texture(picture, vPlace);
}
)";

} // namespace

NodeFilterPass::NodeFilterPass() {
    initializeOpenGLFunctions();
    program_ = std::make_unique<QOpenGLShaderProgram>();
    if (!program_->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
        !program_->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader) ||
        !program_->link()) {
        say(QStringLiteral("The filter pass's shaders did not build: ") + program_->log());
        program_.reset();
    }
    glGenVertexArrays(1, &vao_);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
}

NodeFilterPass::~NodeFilterPass() {
    glDeleteTextures(1, &texture_);
    glDeleteVertexArrays(1, &vao_);
}

void NodeFilterPass::run(const FrameState &frame, double now, bool topDown,
                         const std::function<void(const FrameState &)> &draw) {
    const QSize size = frame.viewport;
    if (size.isEmpty() || !program_)
        return;
    GLint drawTarget = 0, readTarget = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawTarget);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readTarget);
    if (!target_ || target_->size() != size)
        target_ = std::make_unique<QOpenGLFramebufferObject>(
            size, QOpenGLFramebufferObject::CombinedDepthStencil);
    const bool drawn = target_->isValid();
    // Each group's filtered picture (premultiplied, top row first).
    std::vector<QImage> pictures(frame.filterGroups.size());
    // Inner groups come after their outer ones: going backwards, a group's inner groups are
    // finished when it is laid out.
    for (int g = int(frame.filterGroups.size()) - 1; drawn && g >= 0; --g) {
        QImage picture = drawGroup(frame, g, topDown, draw);
        for (size_t inner = size_t(g) + 1; inner < frame.filterGroups.size(); ++inner) {
            if (frame.filterGroups[inner].parent != g || pictures[inner].isNull())
                continue;
            QPainter painter(&picture);
            painter.drawImage(0, 0, pictures[inner]);
        }
        for (const ImageFilterPtr &filter :
             presentedFilters(*frame.filterGroups[size_t(g)].node, now))
            if (filter)
                picture = filter->outputImage(picture).convertToFormat(
                    QImage::Format_ARGB32_Premultiplied);
        pictures[size_t(g)] = picture.size() == size ? picture : QImage();
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawTarget));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readTarget));
    glViewport(0, 0, size.width(), size.height());
    for (size_t g = 0; g < frame.filterGroups.size(); ++g)
        if (frame.filterGroups[g].parent < 0 && !pictures[g].isNull())
            layOver(pictures[g], size);
}

QImage NodeFilterPass::drawGroup(const FrameState &frame, int group, bool topDown,
                                 const std::function<void(const FrameState &)> &draw) {
    FrameState part;
    part.camera = frame.camera;
    part.lights = frame.lights;
    part.viewport = frame.viewport;
    for (const DrawNode &node : frame.nodes)
        if (node.filterGroup == group) {
            part.nodes.push_back(node);
            part.nodes.back().filterGroup = -1;
        }
    target_->bind();
    draw(part);
    const QSize size = frame.viewport;
    // Read straight in the filters' own layout (a 32-bit word 0xAARRGGBB per pixel, whatever the
    // byte order), so no frame-sized conversion follows.
    QImage read(size, QImage::Format_ARGB32_Premultiplied);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, size.width(), size.height(), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 read.bits());
    // GL's rows run bottom up, unless the frame is stored top row first.
    return topDown ? read : read.mirrored();
}

void NodeFilterPass::layOver(const QImage &picture, QSize viewport) {
    // Already in this format as the run leaves it: no copy.
    const QImage rows = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, viewport.width(), viewport.height(), 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, rows.constBits());
    program_->bind();
    program_->setUniformValue("picture", 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    // The picture is premultiplied: it covers by its alpha and adds its colour.
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    program_->release();
    glBindTexture(GL_TEXTURE_2D, 0);
    // The state a frame leaves behind.
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

} // namespace vv::sg
