/*
 * Renames the order-prefixed keys in every task of an action to their plain keys, from the fixed
 * list below; a task that already has the plain key keeps that value and loses the prefixed one.
 */
#include "workspace/KeyOrder.h"

#include "platform/log/Say.h"

#include <array>

namespace vv {

namespace {

constexpr std::array<std::u16string_view, 7> prefixedKeys = {
    u"10_as", u"10_dispatch", u"10_in", u"10_on", u"20_if", u"30_do", u"40_id"};
// Every prefix has three characters, so "30_do" becomes "do".
constexpr qsizetype prefixLength = 3;

} // namespace

void settleKeyOrderPrefixes(ARAction &action) {
    // An action without tasks has nothing to rename.
    if (!action.tasks)
        return;
    for (ARAction::Task &task : *action.tasks) {
        for (std::u16string_view prefixed : prefixedKeys) {
            const std::string key =
                QString::fromUtf16(prefixed.data(), prefixed.size()).toStdString();
            auto it = task.find(key);
            if (it == task.end())
                continue;
            const std::string plain = key.substr(prefixLength);
            if (task.count(plain)) {
                say("task key \"" + printable(key) + "\" dropped: the task has \"" + plain +
                    "\", which takes its place");
            } else {
                task[plain] = std::move(it->second);
            }
            task.erase(key);
        }
    }
}

} // namespace vv
