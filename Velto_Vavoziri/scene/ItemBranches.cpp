/*
 * Holds the dispatch table and the lookups over it. itemBranchRow maps the type through
 * dispatchType and returns the first row whose condition accepts the type and point count;
 * itemBranch and itemBranchName turn rows into the enum and its printed name.
 */
#include "scene/ItemBranches.h"

namespace vv {
namespace {

// One row per branch, in the order they are tried.
constexpr ItemBranchRow kRows[] = {
    {ItemBranch::Spot, "Spot",
     [](std::string_view t, std::size_t n) { return t == "Spot" && n <= 2; }, buildSpotItem},
    {ItemBranch::Route, "Route",
     [](std::string_view t, std::size_t n) { return t == "Route" && n >= 2; }, buildRouteItem},
    {ItemBranch::Zone, "Zone",
     [](std::string_view t, std::size_t n) { return t == "Zone" && n >= 2; }, buildZoneItem},
    {ItemBranch::Picture, "Picture",
     [](std::string_view t, std::size_t n) { return t == "Picture" && n == 2; }, buildPictureItem},
    {ItemBranch::Geometry, "Geometry",
     [](std::string_view t, std::size_t) { return t == "Geometry"; }, buildGeometryItem},
    {ItemBranch::Object, "3D Object",
     [](std::string_view t, std::size_t) { return t == "3D Object" || t == "Avatar"; },
     buildObjectItem},
    {ItemBranch::Building, "Building",
     [](std::string_view t, std::size_t n) { return t == "Building" && n <= 3; },
     buildBuildingItem},
    {ItemBranch::Data, "Data", [](std::string_view t, std::size_t) { return t == "Data"; },
     buildDataItem},
    {ItemBranch::Volume, "Volume", [](std::string_view, std::size_t n) { return n >= 8; },
     buildVolumeItem},
};

} // namespace

std::span<const ItemBranchRow> itemBranchRows() {
    return kRows;
}

std::string_view dispatchType(std::string_view type, std::string_view subtype) {
    // Only the subtype is compared, so a "Group" of any type goes to the Geometry row.
    return subtype == "Group" ? std::string_view("Geometry") : type;
}

const ItemBranchRow *itemBranchRow(std::string_view type, std::string_view subtype,
                                   std::size_t points) {
    const std::string_view t = dispatchType(type, subtype);
    // Order decides overlaps: the Volume row accepts any type, so a "Spot" with 8 points is a
    // Volume, a "Zone" with 8 points stays a Zone, and a "Building" with 5 points matches no row.
    for (const ItemBranchRow &row : kRows)
        if (row.accepts(t, points))
            return &row;
    // Null leaves the caller with the bare item node.
    return nullptr;
}

ItemBranch itemBranch(std::string_view type, std::string_view subtype, std::size_t points) {
    const ItemBranchRow *row = itemBranchRow(type, subtype, points);
    return row ? row->branch : ItemBranch::None;
}

// None has no row, so it falls through to "None"; the Object row's name is "3D Object", not
// "Object".
std::string_view itemBranchName(ItemBranch branch) {
    for (const ItemBranchRow &row : kRows)
        if (row.branch == branch)
            return row.name;
    return "None";
}

} // namespace vv
