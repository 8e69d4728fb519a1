/*
 * Holds one snapshot's parts (JSON text, screen and depth pictures, scene, space map) and lets
 * their memory be released and restored without losing newer edits. Each setter first calls
 * replaced(), which bumps that part's revision and retires any spill record. takeParts moves parts
 * out and putBack/putBackScene return them; rest drops decoded forms that can be rebuilt, resting
 * gives the inputs for rebuilding, and wake applies the results. The return paths compare the
 * revision captured earlier with the current one, so a part replaced in between is not overwritten
 * by older data.
 */
#include "peerlink/AppSnapshot.h"

#include "peerlink/SpaceMapNodes.h"
#include "platform/json/Json.h"
#include "platform/log/Say.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <utility>

namespace vv {
namespace {

// One table serves both directions of the conversion; spelling and case must match exactly,
// including "appORdepth".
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
    // Any value missing from the table reads as "App".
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

std::string AppSnapshot::json() const {
    // Text from setTightJson is stored as given and passed through vv::json::layOut on every read;
    // text from setJson is returned as stored.
    return tightJson_ ? vv::json::layOut(json_) : json_;
}

void AppSnapshot::setJson(std::string text) {
    // replaced() runs before the new text is stored, so the revision moves on and an outstanding
    // taken or resting copy of the old text is refused when it comes back.
    replaced(SnapshotPart::json);
    json_ = std::move(text);
    tightJson_ = false;
    emit jsonChanged();
    emit partsChanged();
}

void AppSnapshot::setTightJson(std::string tight) {
    replaced(SnapshotPart::json);
    json_ = std::move(tight);
    tightJson_ = true;
    emit jsonChanged();
    emit partsChanged();
}

// The file a picture is decoded from again, when it is the smaller: on its own (not the tail of a
// larger buffer) and without room to spare.
QByteArray AppSnapshot::pictureFileToKeep(const std::optional<QImage> &image, QByteArray file) {
    // A file is kept only beside a decoded image and only when smaller than its pixel data. A
    // 1000×1000 32-bit image holds 4,000,000 bytes, so a 300,000-byte file is kept and a
    // 5,000,000-byte one gives an empty result.
    if (!image || file.isEmpty() || file.size() >= image->sizeInBytes())
        return {};
    // The exact-size copy no longer shares the larger allocation, so the size() that residentBytes
    // counts matches the memory held.
    if (file.capacity() > file.size() || file.data_ptr().freeSpaceAtBegin() > 0)
        return QByteArray(file.constData(), file.size());
    return file;
}

void AppSnapshot::setScreen(std::optional<QImage> image, QByteArray file) {
    replaced(SnapshotPart::screen);
    // The file is chosen before image is moved, because pictureFileToKeep reads the image's size.
    screenFile_ = pictureFileToKeep(image, std::move(file));
    screen_ = std::move(image);
    emit screenChanged();
    emit partsChanged();
}

void AppSnapshot::setDepth(std::optional<QImage> image, QByteArray file) {
    replaced(SnapshotPart::depth);
    depthFile_ = pictureFileToKeep(image, std::move(file));
    depth_ = std::move(image);
    emit depthChanged();
    emit partsChanged();
}

void AppSnapshot::setScene(std::shared_ptr<sg::Node> scene, QByteArray source) {
    replaced(SnapshotPart::scene);
    scene_ = std::move(scene);
    // A source is kept only with a scene; a null scene clears both.
    sceneSource_ = scene_ ? std::move(source) : QByteArray();
    sceneBytes_ = approximateBytes(scene_);
    emit sceneChanged();
    emit partsChanged();
}

namespace {

std::size_t mapNodeBytes(const std::shared_ptr<const SpaceMapNodes> &nodes) {
    if (!nodes)
        return 0;
    // Counts the points and each plane and anchor node; no other member of SpaceMapNodes is
    // counted.
    std::size_t bytes = approximateBytes(nodes->points);
    for (const auto *list : {&nodes->planes, &nodes->anchors})
        for (const auto &node : *list)
            bytes += approximateBytes(node);
    return bytes;
}

} // namespace

void AppSnapshot::setMap(std::optional<ARSpaceMap> map,
                         std::shared_ptr<const SpaceMapNodes> nodes) {
    replaced(SnapshotPart::map);
    map_ = std::move(map);
    // With no map, the nodes are discarded too.
    mapNodes_ = map_ ? std::move(nodes) : nullptr;
    mapBytes_ = map_ ? approximateBytes(*map_) + mapNodeBytes(mapNodes_) : 0;
    emit mapChanged();
    emit partsChanged();
}

std::size_t AppSnapshot::residentBytes() const {
    // Capacity rather than size, since the string's whole buffer stays allocated.
    std::size_t bytes = json_.empty() ? 0 : json_.capacity();
    for (const auto *image : {&screen_, &depth_})
        if (*image)
            bytes += std::size_t((*image)->sizeInBytes());
    bytes += std::size_t(screenFile_.size() + depthFile_.size() + sceneSource_.size());
    // The cached sizes are added only while their part is loaded, so a cache left over from a
    // dropped part adds nothing.
    if (scene_)
        bytes += sceneBytes_;
    if (map_)
        bytes += mapBytes_;
    return bytes;
}

void AppSnapshot::replaced(SnapshotPart part) {
    const auto i = std::size_t(part);
    // Revisions only grow; this counter is what putBack, putBackScene and wake compare against.
    ++spill_.revisions[i];
    // A spill record of the old value no longer describes this part, so it moves to the stale list
    // and the slot is emptied.
    if (spill_.records[i])
        spill_.stale.push_back(*std::exchange(spill_.records[i], std::nullopt));
}

bool AppSnapshot::holds(SnapshotPart part) const {
    // A part counts as held in either its decoded form or its file form.
    switch (part) {
    case SnapshotPart::json:
        return !json_.empty();
    case SnapshotPart::screen:
        return screen_.has_value() || !screenFile_.isEmpty();
    case SnapshotPart::depth:
        return depth_.has_value() || !depthFile_.isEmpty();
    case SnapshotPart::scene:
        return scene_ != nullptr || !sceneSource_.isEmpty();
    case SnapshotPart::map:
        return map_.has_value();
    }
    return false;
}

SnapshotParts AppSnapshot::takeParts() {
    SnapshotParts out;
    const auto &records = spill_.records;
    // A part with a spill record is cleared without being handed out, since the record already
    // stands for it.
    auto kept = [&](SnapshotPart part) { return records[std::size_t(part)].has_value(); };
    if (holds(SnapshotPart::json)) {
        if (!kept(SnapshotPart::json)) {
            out.json = std::move(json_);
            out.tightJson = tightJson_;
        }
        json_ = std::string();
    }
    // A picture goes as its file where it has one.
    for (auto [part, image, file] : {std::tuple{SnapshotPart::screen, &screen_, &screenFile_},
                                     std::tuple{SnapshotPart::depth, &depth_, &depthFile_}}) {
        if (!holds(part))
            continue;
        // Without a file, the decoded image itself goes out; both forms are cleared below either
        // way.
        if (!kept(part)) {
            const bool screen = part == SnapshotPart::screen;
            if (!file->isEmpty())
                (screen ? out.screenFile : out.depthFile) = std::exchange(*file, QByteArray());
            else
                (screen ? out.screen : out.depth) = std::move(*image);
        }
        image->reset();
        *file = QByteArray();
    }
    // A scene goes only with the file it was read from, to be read again.
    if (holds(SnapshotPart::scene) && (kept(SnapshotPart::scene) || !sceneSource_.isEmpty())) {
        if (!kept(SnapshotPart::scene))
            out.scene = std::exchange(sceneSource_, QByteArray());
        sceneSource_.clear();
        scene_.reset();
        sceneBytes_ = 0;
    }
    // Only the map is handed out; its nodes are dropped and mapBytes_ reset.
    if (map_) {
        if (!kept(SnapshotPart::map))
            out.map = std::move(map_);
        map_.reset();
        mapNodes_.reset();
        mapBytes_ = 0;
    }
    return out;
}

void AppSnapshot::putBack(SnapshotParts parts,
                          const std::array<std::uint64_t, kSnapshotParts> &revisions) {
    auto due = [&](SnapshotPart part) {
        const auto i = std::size_t(part);
        // A part returns only if it was handed out, its revision is unchanged and nothing new is
        // held. Example: taken at screen revision 5, then setScreen makes it 6, so the returned
        // picture is discarded.
        return parts.has(part) && revisions[i] == spill_.revisions[i] && !holds(part);
    };
    bool changed = false;
    if (due(SnapshotPart::json)) {
        json_ = std::move(*parts.json);
        tightJson_ = parts.tightJson;
        emit jsonChanged();
        changed = true;
    }
    if (due(SnapshotPart::screen)) {
        screen_ = std::move(parts.screen);
        screenFile_ = parts.screenFile.value_or(QByteArray());
        emit screenChanged();
        changed = true;
    }
    if (due(SnapshotPart::depth)) {
        depth_ = std::move(parts.depth);
        depthFile_ = parts.depthFile.value_or(QByteArray());
        emit depthChanged();
        changed = true;
    }
    // The scene is not restored here; it comes back decoded through putBackScene.
    if (due(SnapshotPart::map)) {
        map_ = std::move(parts.map);
        mapNodes_ = std::move(parts.mapNodes);
        mapBytes_ = approximateBytes(*map_) + mapNodeBytes(mapNodes_);
        emit mapChanged();
        changed = true;
    }
    if (changed)
        emit partsChanged();
}

void AppSnapshot::putBackScene(std::shared_ptr<sg::Node> scene, std::uint64_t revision) {
    // Ignored when no scene is given, a scene is already loaded, or the scene was replaced since
    // the revision was read.
    if (!scene || scene_ || revision != spill_.revisions[std::size_t(SnapshotPart::scene)])
        return;
    scene_ = std::move(scene);
    sceneBytes_ = approximateBytes(scene_);
    emit sceneChanged();
    emit partsChanged();
}

// Drops only decoded forms that can be rebuilt: pictures that have files, a scene that has a
// source, and the map's nodes while the map stays. Returns whether anything was dropped.
bool AppSnapshot::rest() {
    bool let = false;
    for (auto [image, file] : {std::pair{&screen_, &screenFile_}, std::pair{&depth_, &depthFile_}})
        if (*image && !file->isEmpty()) {
            image->reset();
            let = true;
        }
    if (scene_ && !sceneSource_.isEmpty()) {
        scene_.reset();
        sceneBytes_ = 0;
        let = true;
    }
    if (mapNodes_) {
        mapNodes_.reset();
        // The cached size falls back to the map alone.
        mapBytes_ = approximateBytes(*map_);
        let = true;
    }
    return let;
}

AppSnapshot::Resting AppSnapshot::resting() const {
    Resting r;
    // Each field is filled only for a form that is not loaded, giving the bytes to decode it from.
    if (!screen_)
        r.screen = screenFile_;
    if (!depth_)
        r.depth = depthFile_;
    if (!scene_)
        r.scene = sceneSource_;
    // The map is handed out as a copy, so nodes can be built from it without reading map_.
    if (map_ && !mapNodes_)
        r.map = std::make_shared<const ARSpaceMap>(*map_);
    // These revisions must go back to wake unchanged with the rebuilt forms.
    r.revisions = spill_.revisions;
    return r;
}

void AppSnapshot::wake(std::optional<QImage> screen, std::optional<QImage> depth,
                       std::shared_ptr<const SpaceMapNodes> mapNodes,
                       const std::array<std::uint64_t, kSnapshotParts> &revisions) {
    auto due = [&](SnapshotPart part) {
        return revisions[std::size_t(part)] == spill_.revisions[std::size_t(part)];
    };
    bool changed = false;
    // Applied only while the decoded form is still missing, its file still present and the
    // revision unchanged since resting(). A picture replaced meanwhile is not overwritten.
    if (screen && !screen_ && !screenFile_.isEmpty() && due(SnapshotPart::screen)) {
        screen_ = std::move(screen);
        emit screenChanged();
        changed = true;
    }
    if (depth && !depth_ && !depthFile_.isEmpty() && due(SnapshotPart::depth)) {
        depth_ = std::move(depth);
        emit depthChanged();
        changed = true;
    }
    if (mapNodes && map_ && !mapNodes_ && due(SnapshotPart::map)) {
        mapNodes_ = std::move(mapNodes);
        mapBytes_ = approximateBytes(*map_) + mapNodeBytes(mapNodes_);
        emit mapChanged();
        changed = true;
    }
    if (changed)
        emit partsChanged();
}

std::optional<nlohmann::json> AppSnapshot::jsonDictionary() const {
    if (json_.empty())
        return std::nullopt;
    // Parsed without exceptions. Invalid text or a scalar gives the first message, an array gives
    // the second, and only an object is returned.
    nlohmann::json value = nlohmann::json::parse(json_, nullptr, false);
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
    // Matched on the type text, so "appORdepth" and any unknown text get "doc".
    for (const auto &[kind, icon] : icons)
        if (type == kind)
            return icon;
    return "doc";
}

std::string AppSnapshot::timeLabel() const {
    long long s = static_cast<long long>(time);
    // Hours are dropped: minutes within the hour, seconds within the minute, then fmod(time, 10)
    // printed with no decimals. Example: time 3725.4 gives s 3725, minutes 62 − 60 = 2, seconds 5
    // and 5.4 printed as "5", so "02:05.5".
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
    // Uses json(), so tight text is written in its laid-out form.
    out["json"] = json();
    // The key is always written, as null when there is no user, because fromJson requires it.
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
    // user must be present but may be null; time may be any number.
    if (type == value.end() || !type->is_string() || text == value.end() || !text->is_string() ||
        user == value.end() || time == value.end() || !time->is_number())
        return nullptr;
    // Fields are set directly rather than through the setters, so no revision is bumped and no
    // signal is sent.
    auto snapshot = std::shared_ptr<AppSnapshot>(new AppSnapshot(NoStamp{}));
    snapshot->type = type->get<std::string>();
    snapshot->json_ = text->get<std::string>();
    snapshot->time = time->get<double>();
    if (!user->is_null()) {
        if (!user->is_object())
            return nullptr;
        std::map<std::string, std::string> values;
        for (auto it = user->begin(); it != user->end(); ++it) {
            // One non-string value in user rejects the whole record.
            if (!it->is_string())
                return nullptr;
            values[it.key()] = it->get<std::string>();
        }
        snapshot->user = std::move(values);
    }
    return snapshot;
}

} // namespace vv
