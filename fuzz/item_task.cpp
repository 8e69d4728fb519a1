// The rows of an action document: an item or a task on its own (as samples and the element menu
// insert them) and the preview tree an item forms with the items its children name. Decoding
// either fails with a ContentError or gives a value whose written form reads back to an equal
// value with the same hash; the tree of every item of a document stays finite and well formed
// whatever its children lists (cycles, fan-outs, unknown and repeated ids) say.

#include "platform/json/Json.h"
#include "workspace/ARAction.h"
#include "workspace/ContentError.h"
#include "workspace/ItemElement.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void item(std::string_view text) {
    vv::ItemElement item;
    try {
        item = vv::ItemElement::decode(text);
    } catch (const vv::ContentError &) {
        return;
    }
    const std::string written = vv::json::write(item.toJson(), vv::json::Style::Action);
    const vv::ItemElement again = vv::ItemElement::decode(written);
    if (!(again == item) || again.hash() != item.hash())
        std::abort();
    (void)item.description();
    (void)item.width();
    (void)item.depth();
    (void)item.height();
    if (vv::itemTree(item, {item}).size() != 1)
        std::abort(); // whatever its children say, an item alone has no tree below it
}

void task(std::string_view text) {
    vv::ARAction action;
    try {
        action.tasks = std::vector{vv::ARAction::decodeTask(text)};
    } catch (const vv::ContentError &) {
        return;
    }
    const vv::ARAction again = vv::ARAction::decode(action.formatted());
    if (again.tasks != action.tasks)
        std::abort();
}

void tree(std::string_view text) {
    vv::ARAction action;
    try {
        action = vv::ARAction::decode(text);
    } catch (const vv::ContentError &) {
        return;
    }
    constexpr std::size_t limit = 500;
    for (const vv::ItemElement &top : *action.items) {
        const auto entries = vv::itemTree(top, *action.items, limit);
        if (entries.empty() || entries.size() > limit || entries[0].item != &top ||
            entries[0].parent != -1)
            std::abort();
        for (std::size_t i = 1; i < entries.size(); ++i)
            if (entries[i].parent < 0 || std::size_t(entries[i].parent) >= i)
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    item(text);
    task(text);
    tree(text);
    return 0;
}
