#include "peerlink/AppSnapshot.h"

#include "platform/log/Say.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace vv {
namespace {

constexpr std::array<std::pair<SnapshotType, const char *>, 8> typeTexts = {{
    {SnapshotType::app, "App"},
    {SnapshotType::depth, "Depth"},
    {SnapshotType::appORdepth, "appORdepth"},
    {SnapshotType::call, "Call"},
    {SnapshotType::action, "Action"},
    {SnapshotType::request, "Request"},
    {SnapshotType::transaction, "Transaction"},
    {SnapshotType::inspection, "Inspection"},
}};

} // namespace

std::string toText(SnapshotType type) {
    for (const auto &[t, text] : typeTexts)
        if (t == type)
            return text;
    return "App";
}

std::optional<SnapshotType> snapshotTypeFromText(std::string_view text) {
    for (const auto &[t, name] : typeTexts)
        if (text == name)
            return t;
    return std::nullopt;
}

AppSnapshot::AppSnapshot() = default;

AppSnapshot::AppSnapshot(SnapshotType kind) : type(toText(kind)) {}

void AppSnapshot::setScreen(std::optional<QImage> image) {
    screen_ = std::move(image);
    emit screenChanged();
}

void AppSnapshot::setDepth(std::optional<QImage> image) {
    depth_ = std::move(image);
    emit depthChanged();
}

void AppSnapshot::setScene(std::shared_ptr<sg::Node> scene) {
    scene_ = std::move(scene);
    emit sceneChanged();
}

void AppSnapshot::setMap(std::optional<ARSpaceMap> map,
                         std::shared_ptr<const SpaceMapNodes> nodes) {
    map_ = std::move(map);
    mapNodes_ = map_ ? std::move(nodes) : nullptr;
    emit mapChanged();
}

std::optional<nlohmann::json> AppSnapshot::jsonDictionary() const {
    if (json.empty())
        return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
    if (value.is_discarded() || !(value.is_object() || value.is_array())) {
        say("Error in encoding Context as Dictionary.");
        return std::nullopt;
    }
    if (!value.is_object()) {
        say("Could not get JSON as dictionary");
        return std::nullopt;
    }
    return value;
}

std::string AppSnapshot::iconName() const {
    static const std::pair<const char *, const char *> icons[] = {
        {"App", "ipad.and.iphone"},
        {"Depth", "arrow.right.to.line"},
        {"Action", "play.fill"},
        {"Call", "play"},
        {"Inspection", "recordingtape.circle"},
        {"Request", "square.and.arrow.up"},
        {"Transaction", "square.and.arrow.down"},
    };
    for (const auto &[kind, icon] : icons)
        if (type == kind)
            return icon;
    return "doc";
}

std::string AppSnapshot::timeLabel() const {
    long long s = static_cast<long long>(time);
    long long minutes = s / 60 - (s / 3600) * 60;
    long long seconds = s % 60;
    double third = std::fmod(time, 10.0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld.%.f", minutes, seconds, third);
    return buf;
}

nlohmann::ordered_json AppSnapshot::toJson() const {
    nlohmann::ordered_json out;
    out["type"] = type;
    out["json"] = json;
    if (user)
        out["user"] = *user;
    else
        out["user"] = nullptr;
    out["time"] = time;
    return out;
}

std::shared_ptr<AppSnapshot> AppSnapshot::fromJson(const nlohmann::json &value) {
    if (!value.is_object())
        return nullptr;
    auto type = value.find("type"), text = value.find("json"), user = value.find("user"),
         time = value.find("time");
    if (type == value.end() || !type->is_string() || text == value.end() || !text->is_string() ||
        user == value.end() || time == value.end() || !time->is_number())
        return nullptr;
    auto snapshot = std::shared_ptr<AppSnapshot>(new AppSnapshot(NoStamp{}));
    snapshot->type = type->get<std::string>();
    snapshot->json = text->get<std::string>();
    snapshot->time = time->get<double>();
    if (!user->is_null()) {
        if (!user->is_object())
            return nullptr;
        std::map<std::string, std::string> values;
        for (auto it = user->begin(); it != user->end(); ++it) {
            if (!it->is_string())
                return nullptr;
            values[it.key()] = it->get<std::string>();
        }
        snapshot->user = std::move(values);
    }
    return snapshot;
}

} // namespace vv
