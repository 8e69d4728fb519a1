/*
 * Turns a Beacon into compact JSON and back, and checks every field on the way in. Parsing runs
 * without exceptions, so decodeBeacon answers any malformed or oversized input with nothing plus a
 * reason.
 */
#include "platform/peer/Beacon.h"

#include "platform/json/Json.h"

namespace vv::peer {

std::string encodeBeacon(const Beacon &b) {
    // ordered_json keeps keys in insertion order, and QMap iterates sorted, so equal beacons
    // encode to equal bytes.
    nlohmann::ordered_json j;
    j["service"] = b.service.toStdString();
    j["id"] = b.id.toStdString();
    j["name"] = b.name.toStdString();
    j["identity"] = b.identity.toStdString();
    j["port"] = b.port;
    nlohmann::ordered_json info = nlohmann::ordered_json::object();
    for (auto it = b.info.cbegin(); it != b.info.cend(); ++it)
        info[it.key().toStdString()] = it.value().toStdString();
    j["info"] = std::move(info);
    // Written only when set; decodeBeacon reads an absent key as false.
    if (b.goodbye)
        j["goodbye"] = true;
    return json::write(j, json::Style::Compact);
}

std::optional<Beacon> decodeBeacon(const char *data, std::size_t size, std::string *error) {
    auto fail = [&](const std::string &why) -> std::optional<Beacon> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Checked before parsing, so oversized input is never parsed.
    if (size > kMaxBeaconSize)
        return fail("beacon too large");
    // With exceptions off, a parse error yields a discarded value, which is_object then rejects.
    nlohmann::json j = nlohmann::json::parse(data, data + size, nullptr, false);
    if (!j.is_object())
        return fail("beacon is no JSON object");
    // A missing key passes only when it is not required; a present key of any type but string
    // always fails.
    auto text = [&](const char *key, QString &out, bool required) {
        auto it = j.find(key);
        if (it == j.end())
            return !required;
        if (!it->is_string())
            return false;
        out = QString::fromStdString(it->get<std::string>());
        return true;
    };
    Beacon b;
    if (!text("service", b.service, true) || !text("id", b.id, true) ||
        !text("name", b.name, true) || !text("identity", b.identity, false))
        return fail("beacon lacks service, id or name");
    if (b.id.isEmpty() || b.id.size() > 128 || b.name.size() > 256)
        return fail("beacon id or name out of range");
    if (auto p = j.find("port"); p != j.end()) {
        // Negative or fractional ports fail is_number_unsigned, and 70000, for example, fails the
        // bound.
        if (!p->is_number_unsigned() || p->get<std::uint64_t>() > 65535)
            return fail("beacon port out of range");
        b.port = static_cast<std::uint16_t>(p->get<std::uint64_t>());
    }
    // An info of null counts as absent.
    if (auto i = j.find("info"); i != j.end() && !i->is_null()) {
        if (!i->is_object())
            return fail("beacon info is no object");
        for (auto it = i->begin(); it != i->end(); ++it) {
            if (!it->is_string())
                return fail("beacon info value is no text");
            b.info.insert(QString::fromStdString(it.key()),
                          QString::fromStdString(it->get<std::string>()));
        }
    }
    // A goodbye of a non-boolean type reads as false instead of failing.
    if (auto g = j.find("goodbye"); g != j.end())
        b.goodbye = g->is_boolean() && g->get<bool>();
    return b;
}

} // namespace vv::peer
