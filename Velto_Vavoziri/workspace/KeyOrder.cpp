#include "workspace/KeyOrder.h"

#include "platform/log/Say.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vv {

namespace {

constexpr std::array<std::u16string_view, 7> prefixedKeys = {
    u"10_as", u"10_dispatch", u"10_in", u"10_on", u"20_if", u"30_do", u"40_id"};
constexpr qsizetype prefixLength = 3;

bool isPrefixedKey(QStringView key) {
    return std::any_of(prefixedKeys.begin(), prefixedKeys.end(),
                       [&](std::u16string_view k) { return key == QStringView(k); });
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The keys of one object (or of text outside any object) as the scan meets them: where each
// opening quote stands and the key between the quotes.
struct Frame {
    struct Key {
        qsizetype quote;
        QStringView text;
    };
    std::vector<Key> keys;
};

// Adds to `strip` the quotes of the frame's prefixed keys that can lose their prefix.
void settle(const Frame &frame, std::vector<qsizetype> &strip) {
    std::vector<QStringView> taken;
    for (const Frame::Key &key : frame.keys)
        if (!isPrefixedKey(key.text))
            taken.push_back(key.text);
    for (const Frame::Key &key : frame.keys) {
        if (!isPrefixedKey(key.text))
            continue;
        const QStringView plain = key.text.mid(prefixLength);
        if (std::find(taken.begin(), taken.end(), plain) != taken.end())
            continue;
        taken.push_back(plain);
        strip.push_back(key.quote);
    }
}

} // namespace

QString stripKeyOrderPrefixes(const QString &text) {
    const qsizetype n = text.size();
    std::vector<Frame> frames(1); // the outermost: text outside any object
    std::vector<qsizetype> strip;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'{') {
            frames.emplace_back();
        } else if (c == u'}') {
            if (frames.size() > 1) {
                settle(frames.back(), strip);
                frames.pop_back();
            }
        } else if (c == u'"') {
            // A string: up to the next quote that no backslash escapes.
            qsizetype close = i + 1;
            while (close < n && text[close] != u'"')
                close += text[close] == u'\\' ? 2 : 1;
            if (close >= n)
                break;
            qsizetype after = close + 1;
            while (after < n && isBlank(text[after]))
                ++after;
            if (after < n && text[after] == u':')
                frames.back().keys.push_back({i, QStringView(text).mid(i + 1, close - i - 1)});
            i = close;
        }
    }
    for (const Frame &frame : frames)
        settle(frame, strip);
    if (strip.empty())
        return text;
    std::sort(strip.begin(), strip.end());
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype quote : strip) {
        out += QStringView(text).mid(from, quote + 1 - from);
        from = quote + 1 + prefixLength;
    }
    out += QStringView(text).mid(from);
    return out;
}

void settleKeyOrderPrefixes(ARAction &action) {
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
