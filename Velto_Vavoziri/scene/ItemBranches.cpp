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
     [](std::string_view t, std::size_t n) { return t == "Zone" && n >= 2; }, buildBareItem},
    {ItemBranch::Picture, "Picture",
     [](std::string_view t, std::size_t n) { return t == "Picture" && n == 2; }, buildBareItem},
    {ItemBranch::Geometry, "Geometry",
     [](std::string_view t, std::size_t) { return t == "Geometry"; }, buildBareItem},
    {ItemBranch::Object, "3D Object",
     [](std::string_view t, std::size_t) { return t == "3D Object" || t == "Avatar"; },
     buildBareItem},
    {ItemBranch::Building, "Building",
     [](std::string_view t, std::size_t n) { return t == "Building" && n <= 3; }, buildBareItem},
    {ItemBranch::Data, "Data", [](std::string_view t, std::size_t) { return t == "Data"; },
     buildBareItem},
    {ItemBranch::Volume, "Volume", [](std::string_view, std::size_t n) { return n >= 8; },
     buildBareItem},
};

} // namespace

std::span<const ItemBranchRow> itemBranchRows() {
    return kRows;
}

std::string_view dispatchType(std::string_view type, std::string_view subtype) {
    return subtype == "Group" ? std::string_view("Geometry") : type;
}

const ItemBranchRow *itemBranchRow(std::string_view type, std::string_view subtype,
                                   std::size_t points) {
    const std::string_view t = dispatchType(type, subtype);
    for (const ItemBranchRow &row : kRows)
        if (row.accepts(t, points))
            return &row;
    return nullptr;
}

ItemBranch itemBranch(std::string_view type, std::string_view subtype, std::size_t points) {
    const ItemBranchRow *row = itemBranchRow(type, subtype, points);
    return row ? row->branch : ItemBranch::None;
}

std::string_view itemBranchName(ItemBranch branch) {
    for (const ItemBranchRow &row : kRows)
        if (row.branch == branch)
            return row.name;
    return "None";
}

void buildBareItem(ItemContext &) {}

} // namespace vv
