/*
 * Builds and reads the keyed archive of one string with libplist. archiveString makes the
 * dictionary tree, writes it as a binary property list, and copies libplist's buffer into a
 * QByteArray before freeing it. unarchiveString checks the size and the "bplist00" magic before
 * parsing, then the archiver name and the $top and $objects entries. It then follows the root UID
 * into $objects and takes either a plain string or an NSString/NSMutableString object. The Plist
 * holder owns each root tree, so every early return frees it, while child nodes belong to the node
 * they were added to.
 */
#include "platform/peer/KeyedArchive.h"

#include <memory>
#include <plist/plist.h>

namespace vv::peer {
namespace {

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// Not plist_get_string_val: it asserts (and so aborts the process) on a string that holds a NUL
// byte, which any device can send.
QString stringValue(plist_t node) {
    uint64_t length = 0;
    const char *s = plist_get_string_ptr(node, &length);
    // The length comes back with the pointer, so NUL bytes inside the string survive; a node
    // without a string value gives an empty QString.
    return s ? QString::fromUtf8(s, qsizetype(length)) : QString();
}

bool isString(plist_t node, const char *value) {
    return node && plist_get_node_type(node) == PLIST_STRING && stringValue(node) == value;
}

} // namespace

std::optional<QByteArray> archiveString(const QString &text, QString *error) {
    QByteArray utf8 = text.toUtf8();
    // plist_new_string takes a C string, so an embedded NUL would silently cut the archived text
    // short; refusing keeps the archive equal to the text.
    if (utf8.contains('\0')) {
        if (error)
            *error = QStringLiteral("the text holds a NUL character");
        return std::nullopt;
    }
    Plist root(plist_new_dict());
    plist_dict_set_item(root.get(), "$version", plist_new_uint(100000));
    plist_dict_set_item(root.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_t top = plist_new_dict();
    // UID 1 is the string's index in $objects, right after "$null" at index 0.
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_dict_set_item(root.get(), "$top", top);
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_array_append_item(objects, plist_new_string(utf8.constData()));
    plist_dict_set_item(root.get(), "$objects", objects);
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bin, &length);
    if (!bin || length == 0) {
        if (error)
            *error = QStringLiteral("the property list could not be written");
        return std::nullopt;
    }
    QByteArray out(bin, qsizetype(length));
    plist_to_bin_free(bin);
    return out;
}

std::optional<QString> unarchiveString(const QByteArray &archive, QString *error) {
    auto fail = [&](const char *why) -> std::optional<QString> {
        if (error)
            *error = QString::fromLatin1(why);
        return std::nullopt;
    };
    // Checked before parsing, which also keeps the uint32_t size cast below exact.
    if (archive.size() > kMaxArchiveSize)
        return fail("the archive is too large");
    if (!archive.startsWith("bplist00"))
        return fail("the data is no binary property list");
    plist_t raw = nullptr;
    plist_from_bin(archive.constData(), uint32_t(archive.size()), &raw);
    Plist root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return fail("the data is no keyed archive");
    if (!isString(plist_dict_get_item(root.get(), "$archiver"), "NSKeyedArchiver"))
        return fail("the archive was not made by a keyed archiver");
    plist_t top = plist_dict_get_item(root.get(), "$top");
    plist_t objects = plist_dict_get_item(root.get(), "$objects");
    if (!top || plist_get_node_type(top) != PLIST_DICT || !objects ||
        plist_get_node_type(objects) != PLIST_ARRAY)
        return fail("the archive has no $top or $objects");
    // Maps a UID node to its $objects entry; a non-UID node or an index past the end (UID 5 in a
    // two-entry array) gives null, which callers treat as missing.
    auto object = [&](plist_t uidNode) -> plist_t {
        if (!uidNode || plist_get_node_type(uidNode) != PLIST_UID)
            return nullptr;
        uint64_t index = 0;
        plist_get_uid_val(uidNode, &index);
        if (index >= plist_array_get_size(objects))
            return nullptr;
        return plist_array_get_item(objects, uint32_t(index));
    };
    plist_t rootObject = object(plist_dict_get_item(top, "root"));
    if (!rootObject)
        return fail("the archive has no root object");
    // "$null" is the archive's nil marker, so a root pointing to it holds no string.
    if (isString(rootObject, "$null"))
        return fail("the root object is nil");
    if (plist_get_node_type(rootObject) == PLIST_STRING)
        return stringValue(rootObject);
    // A string written as an object: {"NS.string": ..., "$class": UID of its class record}.
    if (plist_get_node_type(rootObject) == PLIST_DICT) {
        plist_t cls = object(plist_dict_get_item(rootObject, "$class"));
        plist_t inner = plist_dict_get_item(rootObject, "NS.string");
        plist_t name = cls && plist_get_node_type(cls) == PLIST_DICT
                           ? plist_dict_get_item(cls, "$classname")
                           : nullptr;
        // Both the class record's name and a string-typed "NS.string" are required; anything else
        // falls through to the failure below.
        if ((isString(name, "NSString") || isString(name, "NSMutableString")) && inner &&
            plist_get_node_type(inner) == PLIST_STRING)
            return stringValue(inner);
    }
    return fail("the root object of the archive is not a string");
}

} // namespace vv::peer
