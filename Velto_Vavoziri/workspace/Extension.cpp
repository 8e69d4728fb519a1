/*
 * Reads extension records from JSON and writes them back. decodeList checks the size limit, parses
 * the text and passes each array element to read, together with a location such as "[2]" so that
 * every ContentError names the record that failed. fromJson uses the same read with no location.
 * read fills a default Extension through a Reader, which throws at the first missing key or
 * wrongly typed value. toJson writes the fields in a fixed order, including lastValidation, which
 * read leaves empty.
 */
#include "workspace/Extension.h"

#include "platform/json/Json.h"
#include "workspace/ContentError.h"
#include "workspace/ContentReader.h"

#include <cmath>
#include <limits>

namespace vv {
namespace {

using Json = nlohmann::json;

// The kind of a JSON value, as used in error messages. Signed, unsigned and floating numbers all
// read "a number", and any other kind reads "a value".
std::string typeName(const Json &v) {
    switch (v.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::object:
        return "an object";
    default:
        return "a value";
    }
}

// Holds a reference to the object, so it must not outlive it. A missing key is reported as "[3]:
// the key "email" is missing", and a wrong type as "[3].email: expected a string, found a number".
class Reader {
public:
    Reader(const Json &object, std::string where) : object_(object), where_(std::move(where)) {}

    // A required text; missing or null fails.
    void required(const char *key, std::string &out) const {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null())
            fail((where_.empty() ? std::string() : where_ + ": ") + "the key \"" + key +
                 "\" is missing");
        text(key, *it, out);
    }

    // An optional text; missing or null keeps the record's default.
    void optional(const char *key, std::string &out) const {
        auto it = object_.find(key);
        if (it != object_.end() && !it->is_null())
            text(key, *it, out);
    }

    // Accepts signed integers, and unsigned ones up to the largest long long. A float such as 2.0,
    // or an unsigned 2^63, fails. A missing or null key keeps the default, which is 1 for version.
    void optionalInteger(const char *key, long long &out) const {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null())
            return;
        if (it->is_number_integer() &&
            (!it->is_number_unsigned() ||
             it->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<long long>::max()))) {
            out = it->get<long long>();
            return;
        }
        mismatch(key, "an integer", *it);
    }

    // Only JSON true and false are accepted; 0, 1 or "true" fail.
    void optionalBool(const char *key, bool &out) const {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null())
            return;
        if (!it->is_boolean())
            mismatch(key, "a boolean", *it);
        out = it->get<bool>();
    }

private:
    const Json &object_;
    std::string where_;

    // Only JSON strings are accepted; a number is not turned into text.
    void text(const char *key, const Json &v, std::string &out) const {
        if (!v.is_string())
            mismatch(key, "a string", v);
        out = v.get<std::string>();
    }

    [[noreturn]] void mismatch(const char *key, const char *expected, const Json &v) const {
        fail((where_.empty() ? std::string() : where_ + ".") + key + ": expected " + expected +
             ", found " + typeName(v));
    }

    [[noreturn]] void fail(const std::string &message) const { throw ContentError(message); }
};

// Each element of a list must itself be an object. A string in third place is reported as "[2]:
// expected an object, found a string".
Extension read(const Json &object, const std::string &where) {
    if (!object.is_object())
        throw ContentError((where.empty() ? std::string() : where + ": ") +
                           "expected an object, found " + typeName(object));
    Reader r(object, where);
    Extension e;
    // The order in which keys are read decides which failure is reported first.
    r.required("id", e.id);
    r.required("type", e.type);
    r.optional("category", e.category);
    // Only this exact spelling is replaced; every other category is kept as written.
    if (e.category == "Interiour")
        e.category = "Interior";
    r.required("name", e.name);
    r.required("desc", e.desc);
    r.required("orga", e.orga);
    r.required("email", e.email);
    r.optional("srcURL", e.srcURL);
    r.required("logoURL", e.logoURL);
    r.required("orgaURL", e.orgaURL);
    r.required("dataURL", e.dataURL);
    r.required("dataTransfer", e.dataTransfer);
    r.required("validUntil", e.validUntil);
    r.optional("preCondition", e.preCondition);
    r.optional("vars", e.vars);
    r.optional("ref", e.ref);
    r.optionalInteger("version", e.version);
    r.optionalBool("enabled", e.enabled);
    // lastValidation is not among the keys read, so whatever a file holds for it never reaches the
    // record.
    e.lastValidation.clear();
    return e;
}

} // namespace

Extension Extension::fromJson(const nlohmann::json &object) {
    return read(object, "");
}

std::vector<Extension> Extension::decodeList(std::string_view text) {
    // The limit is checked before parsing. The shift turns bytes into MiB, rounded down.
    if (text.size() > ContentReader::maxSize)
        throw ContentError("the text is larger than " +
                           std::to_string(ContentReader::maxSize >> 20) + " MiB");
    Json list;
    try {
        // Parse errors become ContentError, so callers catch a single exception type.
        list = json::parse<Json>(text);
    } catch (const json::ParseError &e) {
        throw ContentError(e.what());
    }
    if (!list.is_array())
        throw ContentError("expected an array, found " + typeName(list));
    std::vector<Extension> records;
    records.reserve(list.size());
    // The first failing element aborts the whole list; there is no partial result.
    for (std::size_t i = 0; i < list.size(); ++i)
        records.push_back(read(list[i], "[" + std::to_string(i) + "]"));
    return records;
}

// ordered_json keeps insertion order, so the file lists the keys in this order, not sorted.
nlohmann::ordered_json Extension::toJson() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["type"] = type;
    j["category"] = category;
    j["version"] = version;
    j["id"] = id;
    j["name"] = name;
    j["desc"] = desc;
    j["vars"] = vars;
    j["ref"] = ref;
    j["orga"] = orga;
    j["email"] = email;
    j["srcURL"] = srcURL;
    j["logoURL"] = logoURL;
    j["orgaURL"] = orgaURL;
    j["dataURL"] = dataURL;
    j["dataTransfer"] = dataTransfer;
    j["validUntil"] = validUntil;
    j["lastValidation"] = lastValidation;
    j["preCondition"] = preCondition;
    j["enabled"] = enabled;
    return j;
}

} // namespace vv
