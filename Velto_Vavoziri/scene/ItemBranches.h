#pragma once
// The dispatch of the item generator: which branch builds an item, by its type (a subtype
// "Group" counts as type "Geometry") and its number of points. The rows are tried in order and
// the first that accepts the item builds it; an item no row accepts is its bare item node.
//
// To add or fill a branch: write its builder (void(ItemContext &)) in a file of its own, declare
// it below, and put it into its row in ItemBranches.cpp. The conditions of the rows are part of
// the document format: change a row's builder, not its place or condition.
//
// Threads: the table is constant; builders run on the building thread.

#include "scene/ItemContext.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace vv {

enum class ItemBranch {
    Spot,     // "Spot", at most 2 points
    Route,    // "Route", at least 2 points
    Zone,     // "Zone", at least 2 points
    Picture,  // "Picture", exactly 2 points
    Geometry, // "Geometry" (and every "Group"), any number of points
    Object,   // "3D Object" or "Avatar", any number of points
    Building, // "Building", at most 3 points
    Data,     // "Data": instruments and gauges, any number of points
    Volume,   // 8 or more points of any type no earlier row took
    None,     // nothing more than the item node
};

struct ItemBranchRow {
    ItemBranch branch;
    std::string_view name;
    bool (*accepts)(std::string_view dispatchType, std::size_t points);
    void (*build)(ItemContext &context);
};

// The rows in the order they are tried (no row for None).
std::span<const ItemBranchRow> itemBranchRows();

// "Geometry" when the subtype is "Group", else the type.
std::string_view dispatchType(std::string_view type, std::string_view subtype);

// The row that builds an item; null when none does.
const ItemBranchRow *itemBranchRow(std::string_view type, std::string_view subtype,
                                   std::size_t points);
ItemBranch itemBranch(std::string_view type, std::string_view subtype, std::size_t points);
// "Spot", "Route", ... "Volume", "None".
std::string_view itemBranchName(ItemBranch branch);

// Builders of the branches.
void buildSpotItem(ItemContext &context);
// The HTML a text-panel spot shows: the name as it is when it holds a "<style>", else the name
// after a style that sets a sans-serif font.
QString spotPanelHtml(const QString &name);
void buildRouteItem(ItemContext &context);
void buildZoneItem(ItemContext &context);
void buildPictureItem(ItemContext &context);
void buildGeometryItem(ItemContext &context);
// "3D Object" and "Avatar".
void buildObjectItem(ItemContext &context);
void buildBuildingItem(ItemContext &context);
void buildDataItem(ItemContext &context);
void buildVolumeItem(ItemContext &context);

} // namespace vv
