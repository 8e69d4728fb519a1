/*
 * Builds the description with one fresh ModelTree per describe call: node walks the tree depth
 * first, writing each node's line and, under it, its geometry, which in turn lists its materials.
 * The two maps number each geometry and each material in order of first appearance. Only that
 * first appearance is written in full; later ones appear by number alone. The numbering therefore
 * restarts with every call.
 */
#pragma once
// A text description of a node tree made from a model file: every node with its name and
// transform, every geometry and material with all they carry (vertex data and pixels as hashes),
// and which nodes share a geometry, a material or an image. Two readers that build the same tree
// give the same text, so a stored description pins what a model reads into.

#include "platform/sg/Format.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Material.h"
#include "platform/sg/Node.h"

#include <QCryptographicHash>
#include <QImage>

#include <map>
#include <string>

namespace vv::test {

class ModelTree {
public:
    // A null root gives an empty string.
    static std::string describe(const sg::NodePtr &root) {
        ModelTree tree;
        if (root)
            tree.node(*root, 0);
        return tree.out_;
    }

private:
    // Hashes the vector's raw element bytes with SHA-1 and keeps the first 16 hex characters. Two
    // vectors give the same text exactly when their bytes match, up to that truncation.
    template <class T> static std::string hash(const std::vector<T> &values) {
        QCryptographicHash h(QCryptographicHash::Sha1);
        h.addData(QByteArrayView(reinterpret_cast<const char *>(values.data()),
                                 qsizetype(values.size() * sizeof(T))));
        return h.result().toHex().left(16).toStdString();
    }

    static std::string number(double v) { return sg::shortestDouble(v).toStdString(); }

    // Components are Qt's floating-point values from 0 to 1, written through number.
    static std::string colour(const QColor &c) {
        return "rgba(" + number(c.redF()) + " " + number(c.greenF()) + " " + number(c.blueF()) +
               " " + number(c.alphaF()) + ")";
    }

    std::string contents(const sg::MaterialProperty &p) {
        if (const QColor *c = p.color())
            return colour(*c);
        // The image is converted to RGBA8888 and each row is hashed for width*4 bytes only. Any
        // padding at a scanline's end stays out of the hash, so equal pixels in any source format
        // give the same text.
        if (const QImage *image = std::get_if<QImage>(&p.contents)) {
            const QImage rgba = image->convertToFormat(QImage::Format_RGBA8888);
            QCryptographicHash h(QCryptographicHash::Sha1);
            for (int y = 0; y < rgba.height(); ++y)
                h.addData(QByteArrayView(reinterpret_cast<const char *>(rgba.constScanLine(y)),
                                         qsizetype(rgba.width()) * 4));
            return "image " + std::to_string(rgba.width()) + "x" + std::to_string(rgba.height()) +
                   " " + h.result().toHex().left(16).toStdString();
        }
        // A property whose contents are neither a colour nor an image prints "other"; an empty one
        // prints "none".
        return p.hasContents() ? "other" : "none";
    }

    std::string material(const std::shared_ptr<sg::Material> &m) {
        // try_emplace takes the map's size as the new number, so numbers run 0, 1, 2 in order of
        // first sight. They are keyed by address. For materials seen as a, b, a the output is
        // material#0 in full, material#1 in full, then material#0 alone.
        auto [it, added] = materials_.try_emplace(m.get(), int(materials_.size()));
        std::string s = "material#" + std::to_string(it->second);
        if (!added)
            return s;
        s += " \"" + m->name.toStdString() + "\" diffuse " + contents(m->diffuse) + " emission " +
             contents(m->emission) + " specular " + contents(m->specular) + " shininess " +
             number(m->shininess) + " transparency " + number(m->transparency) + " doubleSided " +
             (m->doubleSided ? "1" : "0") + " lighting " + std::to_string(int(m->lightingModel));
        return s;
    }

    std::string geometry(const std::shared_ptr<sg::Geometry> &g) {
        auto [it, added] = geometries_.try_emplace(g.get(), int(geometries_.size()));
        std::string s = "geometry#" + std::to_string(it->second);
        if (!added)
            return s;
        const sg::Mesh &mesh = g->mesh();
        s += std::string(" ") + g->kindName() + " \"" + g->name.toStdString() + "\" vertices " +
             std::to_string(mesh.positions.size()) + " " + hash(mesh.positions) + " normals " +
             std::to_string(mesh.normals.size()) + " " + hash(mesh.normals) + " texcoords " +
             std::to_string(mesh.texcoords.size()) + " " + hash(mesh.texcoords);
        // Each element adds its primitive type as an integer, its index width in bytes, its index
        // count and the hash of its indices.
        for (const sg::MeshElement &e : mesh.elements)
            s += " element(type " + std::to_string(int(e.type)) + " bytes " +
                 std::to_string(e.indexBytes) + " indices " + std::to_string(e.indices.size()) +
                 " " + hash(e.indices) + ")";
        // Materials go on their own lines, indented six spaces, and only with a geometry's first
        // appearance. A material shared by two geometries is written in full under the first one.
        for (const auto &m : g->materials)
            s += "\n      " + material(m);
        return s;
    }

    void node(const sg::Node &n, int depth) {
        const std::string indent(size_t(depth) * 2, ' ');
        out_ += indent + "node \"" + n.name().toStdString() + "\" [";
        // The sixteen matrix values go row by row (m[r][c]), separated by single spaces, with none
        // before the first.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out_ += (r || c ? " " : "") + number(n.transform().m[r][c]);
        out_ += "]\n";
        if (n.geometry())
            out_ += indent + "    " + geometry(n.geometry()) + "\n";
        // Children come after the parent's geometry, at two more spaces of indent. This pre-order
        // walk fixes which appearance of a shared geometry or material gets the full text.
        for (const sg::NodePtr &child : n.children())
            node(*child, depth + 1);
    }

    std::string out_;
    // Keyed by the object's address, so two distinct objects with equal contents still get
    // different numbers.
    std::map<const void *, int> geometries_;
    std::map<const void *, int> materials_;
};

} // namespace vv::test
