#include "platform/sg/TextGlyphs.h"
#include "platform/sg/Geometry.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QRawFont>

using namespace vv::sg;

namespace {

// The font scripts/setup installs for text, which lacks most emoji and notation symbols.
QFont textFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    return font;
}

double width(const QString &text, bool html = false) {
    return Geometry(Text{text, textFont(), 0.5, 0, html}).boundingBox().size().x;
}

// The symbols of the task notation and of the inspector's node names that DejaVu lacks.
const char *const kSymbols[] = {"\u2795",     "\u274C",     "\U0001F510", "\U0001F513",
                                "\u23F2",     "\U0001F5E3", "\U0001F3E0", "\U0001F4CD",
                                "\U0001F4D0", "\U0001F4CC", "\U0001F4F1", "\U0001F464",
                                "\u2B1B",     "\U0001F4A1", "\u2B90",     "\u2A64",
                                "\U0001F508", "\u23EE",     "\u23FA",     "\U0001F441"};

class TextFallback : public testing::Test {
protected:
    void SetUp() override {
        if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")) ||
            !QFontDatabase::hasFamily(QStringLiteral("Symbola")))
            GTEST_SKIP() << "needs the fonts DejaVu Sans and Symbola (Debian packages "
                            "fonts-dejavu-core and fonts-symbola, which scripts/setup installs)";
    }
};

TEST_F(TextFallback, SymbolsTheFontLacksGetOutlinesOfAnotherFont) {
    const QRawFont own = QRawFont::fromFont(textFont());
    const double plain = width(QStringLiteral("ab"));
    for (const char *symbol : kSymbols) {
        const QString s = QString::fromUtf8(symbol);
        SCOPED_TRACE(symbol);
        ASSERT_FALSE(own.supportsCharacter(s.toUcs4().front())) << "not a fallback case";
        EXPECT_FALSE(textPath(s, textFont()).isEmpty());
        // The symbol takes its own place between its neighbours, about a glyph wide.
        const Geometry label(
            Text{QStringLiteral("a") + s + QStringLiteral("b"), textFont(), 0.5, 0});
        EXPECT_GT(label.boundingBox().size().x, plain + 5);
        EXPECT_LT(label.boundingBox().size().x, plain + 20);
        EXPECT_GT(label.mesh().elements[0].indices.size(),
                  Geometry(Text{QStringLiteral("ab"), textFont(), 0.5, 0})
                      .mesh()
                      .elements[0]
                      .indices.size());
        // Markup gets the same fallback (Qt's own layout: advances differ a little).
        EXPECT_NEAR(width(QStringLiteral("<p>a") + s + QStringLiteral("b</p>"), true),
                    label.boundingBox().size().x, 2);
    }
}

TEST_F(TextFallback, OnlyTheLackingCharactersChangeFont) {
    // "📍 Place": the words stay in the label's own font, the pin comes from another.
    const std::vector<PlacedGlyphs> runs =
        plainTextGlyphs(QString::fromUtf8("\U0001F4CD Place"), textFont());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NE(runs[0].font.familyName(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(runs[0].glyphs.size(), 1);
    EXPECT_EQ(runs[1].font.familyName(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(runs[1].glyphs.size(), 6);
    // Pen positions run on across the change of font.
    EXPECT_GT(runs[1].positions.front().x(), runs[0].positions.front().x() + 5);
}

TEST_F(TextFallback, SelectorsAndUnknownCharactersLeaveNoGap) {
    // The emoji presentation selector after the square adds nothing of its own.
    EXPECT_NEAR(width(QString::fromUtf8("a\u2B1B\uFE0Fb")), width(QString::fromUtf8("a\u2B1Bb")),
                1e-6);
    // A code point no font has (unassigned) draws nothing and takes no room.
    EXPECT_NEAR(width(QString::fromUtf8("a\u0378b")), width(QStringLiteral("ab")), 1e-6);
    EXPECT_TRUE(
        Geometry(Text{QString::fromUtf8("\u0378"), textFont(), 0.5, 0}).mesh().positions.empty());
}

} // namespace
