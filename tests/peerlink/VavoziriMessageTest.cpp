// The wire form of peer messages and the keyed archive of device commands.
#include "peerlink/VavoziriMessage.h"
#include "peerlink/PartHelpers.h"
#include "platform/paths/Paths.h"
#include "platform/peer/KeyedArchive.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vv;

// Each row goes to fromJson. A row expected to succeed also checks type, that view is "V", and
// data: an absent or null "data" must give no data at all, while an empty string gives empty
// bytes. A failing row only needs its error text to contain the row's fragment.
TEST(VavoziriMessage, DecodeTable) {
    struct Case {
        const char *json;
        bool ok;
        const char *type = "";
        std::optional<QByteArray> data = std::nullopt;
        const char *error = "";
    };
    // The failing Base64 rows cover a short final group, padding before the end, an inner space, a
    // trailing newline (the JSON escape becomes a real newline), the URL-safe letters '-' and '_',
    // and a group of padding alone. Unknown keys such as "extra" and "$schema" are passed over.
    const Case cases[] = {
        {R"({"type":"SNAPSHOT","view":"V","data":"e30="})", true, "SNAPSHOT", QByteArray("{}")},
        {R"({"type":"A","view":"V","data":"YWI="})", true, "A", QByteArray("ab")},
        {R"({"type":"A","view":"V","data":"YWJj"})", true, "A", QByteArray("abc")},
        {R"({"type":"A","view":"V","data":""})", true, "A", QByteArray("")},
        {R"({"type":"A","view":"V","data":null})", true, "A"},
        {R"({"type":"A","view":"V"})", true, "A"},
        {R"({"type":"A","view":"V","extra":[1,2],"$schema":"x"})", true, "A"},
        {R"({"view":"V"})", false, "", std::nullopt, "no \"type\""},
        {R"({"type":"A"})", false, "", std::nullopt, "no \"view\""},
        {R"({"type":1,"view":"V"})", false, "", std::nullopt,
         "\"type\" of the message is no string"},
        {R"({"type":"A","view":null})", false, "", std::nullopt,
         "\"view\" of the message is no string"},
        {R"({"type":"A","view":"V","data":5})", false, "", std::nullopt, "no string"},
        {R"({"type":"A","view":"V","data":"YWI"})", false, "", std::nullopt, "Base64"},
        {R"({"type":"A","view":"V","data":"YW=I"})", false, "", std::nullopt, "Base64"},
        {R"({"type":"A","view":"V","data":"YW I="})", false, "", std::nullopt, "Base64"},
        {R"({"type":"A","view":"V","data":"YWI=\n"})", false, "", std::nullopt, "Base64"},
        {R"({"type":"A","view":"V","data":"YW-_"})", false, "", std::nullopt, "Base64"},
        {R"({"type":"A","view":"V","data":"===="})", false, "", std::nullopt, "Base64"},
        {R"(["type","view"])", false, "", std::nullopt, "no JSON object"},
        {R"(not json)", false, "", std::nullopt, "parse"},
        {R"()", false, "", std::nullopt, "parse"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        QString error;
        auto m = VavoziriMessage::fromJson(QByteArray(c.json), &error);
        // ASSERT ends the whole test on a wrong verdict, so m is never dereferenced when empty;
        // the error text explains the verdict.
        ASSERT_EQ(m.has_value(), c.ok) << error.toStdString();
        if (c.ok) {
            EXPECT_EQ(m->type, QString::fromLatin1(c.type));
            EXPECT_EQ(m->view, QStringLiteral("V"));
            EXPECT_EQ(m->data, c.data);
        } else {
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.error))) << error.toStdString();
        }
    }
}

TEST(VavoziriMessage, LongStringsDecodeLikeShortOnes) {
    // Long plain strings take a faster path through the decoder, and long Base64 strings are
    // decoded while their end is sought; it must judge them the same. Sizes with no padding, with
    // two and with one character of it, and one decoded in parallel parts.
    for (const qsizetype size : {6000, 6001, 6002, 3 * 1024 * 1024 + 1}) {
        SCOPED_TRACE(size);
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char((i * 37 + i / 251) & 0xff);
        // Qt's own Base64 is the reference text every accepted row carries.
        const std::string b64 = bytes.toBase64().toStdString();
        const std::string longText(5000, 'q');
        struct Case {
            std::string json;
            bool ok;
        };
        // Rows in order: the payload alone; after a long other key; missing its first character so
        // the length no longer fills groups of four; long text ending in '*', outside the
        // alphabet; an unclosed object; a second string with no comma; long text in a nested
        // array; a long string with escaped quotes; a type holding an escaped NUL.
        const Case cases[] = {
            {R"({"type":"A","view":"V","data":")" + b64 + R"("})", true},
            {R"({"extra":")" + longText + R"(","type":"A","view":"V","data":")" + b64 + R"("})",
             true},
            {R"({"type":"A","view":"V","data":")" + b64.substr(1) + R"("})", false},
            {R"({"type":"A","view":"V","data":")" + longText + R"(*"})", false},
            {R"({"type":"A","view":"V","data":")" + b64 + R"(")", false},
            {R"({"type":"A","view":"V","data":")" + b64 + R"(" "x"})", false},
            {R"({"type":"A","view":"V","nested":{"k":[")" + longText + R"("]},"data":")" + b64 +
                 R"("})",
             true},
            {std::string(R"({"type":"A","view":"V","esc":"\")") + longText + R"(\"","data":")" +
                 b64 + R"("})",
             true},
            {R"({"type":"\u0000vv-lifted-0","view":"V","data":")" + b64 + R"("})", true},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.json.substr(0, 60));
            QString error;
            auto m = VavoziriMessage::fromJson(QByteArray::fromStdString(c.json), &error);
            ASSERT_EQ(m.has_value(), c.ok) << error.toStdString();
            // nlohmann's validator is a second, independent judge: every text accepted here must
            // be valid JSON to it as well.
            bool nlohmannOk = nlohmann::json::accept(c.json);
            if (c.ok) {
                EXPECT_TRUE(nlohmannOk);
                // Every accepted row carries the same payload, so each must decode to exactly the
                // generated bytes.
                EXPECT_EQ(m->data, bytes);
            }
        }
        VavoziriMessage big{QStringLiteral("SNAPSHOT"), QStringLiteral("VAVOZIRI"), bytes};
        // Encoding and then decoding a message of this size must give back an equal message.
        EXPECT_EQ(VavoziriMessage::fromJson(big.toJson()), big);
    }
}

TEST(VavoziriMessage, TextWrittenInStepsIsTheSameAsWrittenAtOnce) {
    // A large message is sent while its Base64 text is written slice by slice.
    for (const qsizetype size : {-1, 0, 1, 2, 3, 1000, 3 * 1024 * 1024 + 1, 3 * 1024 * 1024 + 2}) {
        SCOPED_TRACE(size);
        // Size -1 leaves data absent and 0 gives empty data; 3 * 1024 * 1024 + 1 and + 2 end with
        // one and two leftover bytes.
        VavoziriMessage m{QStringLiteral("SNAPSHOT"), QStringLiteral("VAVOZIRI"), std::nullopt};
        if (size >= 0) {
            m.data = QByteArray(size, Qt::Uninitialized);
            for (qsizetype i = 0; i < size; ++i)
                (*m.data)[i] = char((i * 37 + i / 251) & 0xff);
        }
        // jsonLayout gives a buffer and the offset dataAt where the Base64 text begins; writeData
        // fills in the characters for the byte range from up to, not including, the end given.
        auto layout = m.jsonLayout();
        const std::size_t n = m.data ? std::size_t(m.data->size()) : 0;
        // Each slice is 300009 bytes, a multiple of 3, so every slice but the last ends on a whole
        // Base64 group. For 3145729 bytes that is ten full slices and a last one of 145639 bytes,
        // whose single leftover byte brings the padding.
        for (std::size_t from = 0; from < n; from += 3 * 100003)
            m.writeData(layout.bytes.data() + layout.dataAt, from, std::min(n, from + 3 * 100003));
        // Byte equality with toJson, not just equal decoding: spacing and key order must match
        // too.
        EXPECT_TRUE(layout.bytes == m.toJson());
        EXPECT_EQ(VavoziriMessage::fromJson(layout.bytes), m);
    }
}

TEST(VavoziriMessage, StringsOfMegabytesAreJudgedToTheirEnd) {
    // Such strings are searched in parallel parts: an escape or a control character in any part
    // must be seen as the JSON reader sees it.
    QByteArray bytes(4500 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + i / 4099) & 0xff);
    const std::string b64 = bytes.toBase64().toStdString();
    PartHelpers helpers(3);
    struct Case {
        std::size_t at;
        const char *insert; // replaces the character at `at`
        bool ok;
    };
    // "\\/" is the JSON escape for '/', so the text stays valid while the part holding it must
    // handle an escape; "\x01" is a raw control character, which JSON forbids inside a string. The
    // positions sit near the start, in the middle and near the end.
    const Case cases[] = {
        {100, "\\/", true},
        {b64.size() / 2, "\\/", true},
        {b64.size() - 10, "\\/", true},
        {b64.size() - 10, "\x01", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at << " " << int(c.insert[0]));
        const std::string json = R"({"type":"A","view":"V","data":")" + b64.substr(0, c.at) +
                                 c.insert + b64.substr(c.at + 1) + R"("})";
        QString error;
        auto m =
            VavoziriMessage::fromJson(QByteArray::fromStdString(json), &error, nullptr, &helpers);
        ASSERT_EQ(m.has_value(), c.ok) << error.toStdString();
        if (c.ok) {
            // The reader turns \/ into '/', so the expected bytes are the original text with '/'
            // at that place, decoded by Qt.
            std::string slashed = b64;
            slashed[c.at] = '/';
            EXPECT_EQ(m->data, QByteArray::fromBase64(QByteArray::fromStdString(slashed)));
        } else {
            // A raw control character is a JSON syntax failure, reported as a parse error rather
            // than a Base64 one.
            EXPECT_TRUE(error.contains(QStringLiteral("parse"))) << error.toStdString();
        }
    }
}

TEST(VavoziriMessage, EncodesPrettyJsonWithDataOnlyWhenPresentAndRoundTrips) {
    VavoziriMessage bare{QStringLiteral("RUN_AR_ACTION"), QStringLiteral("VAVOZIRI"), std::nullopt};
    auto j = nlohmann::json::parse(bare.toJson().toStdString());
    // Without data only "type" and "view" are written: no "data" key, not even a null one.
    EXPECT_EQ(j.size(), 2u);
    EXPECT_EQ(j["type"], "RUN_AR_ACTION");
    EXPECT_FALSE(VavoziriMessage::fromJson(bare.toJson())->data.has_value());
    EXPECT_TRUE(bare.toJson().contains('\n'));

    QByteArray all;
    // All 256 byte values plus three more make the 259 bytes that description reports.
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // 0xFB 0xFF gives "+/" in Base64: slashes must stay unescaped.
    all.append("\xfb\xff\xfe");
    VavoziriMessage full{QStringLiteral("EXECUTE"), QStringLiteral("a/b"), all};
    QByteArray text = full.toJson();
    // Both the view "a/b" and the '/' of the Base64 text must appear without escaping.
    EXPECT_FALSE(text.contains("\\/"));
    EXPECT_EQ(nlohmann::json::parse(text.toStdString())["data"], all.toBase64().toStdString());
    EXPECT_EQ(VavoziriMessage::fromJson(text), full);
    EXPECT_EQ(full.description(),
              QStringLiteral("VavoziriMessage(type: \"EXECUTE\", view: \"a/b\", data: 259 bytes)"));
}

TEST(VavoziriMessage, Base64AgreesWithTheStandardCodingAtEverySizeAndRejectsStrays) {
    // Small sizes cover every tail; the large ones are split across threads (a stray character
    // in any part must fail the whole payload).
    PartHelpers helpers(3);
    std::vector<qsizetype> sizes;
    for (qsizetype n = 0; n <= 80; ++n)
        sizes.push_back(n);
    // 6 MiB is a multiple of 3, so there is no padding; 9 MiB + 1 and + 2 leave one and two bytes,
    // hence two and one '='.
    sizes.insert(sizes.end(), {6 * 1024 * 1024, 9 * 1024 * 1024 + 1, 9 * 1024 * 1024 + 2});
    for (qsizetype n : sizes) {
        SCOPED_TRACE(n);
        QByteArray bytes(n, Qt::Uninitialized);
        for (qsizetype i = 0; i < n; ++i)
            bytes[i] = char((i * 7919 + i / 251) & 0xff);
        const VavoziriMessage m{QStringLiteral("A"), QStringLiteral("V"), bytes};
        // With the helpers, toJson must still write exactly Qt's Base64, in quotes.
        const QByteArray text = m.toJson(&helpers);
        const QByteArray standard = bytes.toBase64();
        ASSERT_TRUE(text.contains("\"" + standard + "\""));
        EXPECT_EQ(VavoziriMessage::fromJson(text, nullptr, nullptr, &helpers), m);
        // The same text must decode to an equal message with the helpers and without them.
        EXPECT_EQ(VavoziriMessage::fromJson(text), m);
        const std::string b64 = standard.toStdString();
        ASSERT_EQ(decodeBase64Strict(b64, &helpers), bytes);
        // From n = 6 the text has at least 8 characters, so the four positions below are distinct
        // and in range. For n = 6 that is 8 characters and positions 0, 5, 3 and 7.
        if (n < 6)
            continue;
        const std::size_t size = b64.size();
        for (std::size_t at : {std::size_t(0), size / 2 + 1, size - 5, size - 1}) {
            // '=' out of place, a URL-safe letter, a newline, a high byte and NUL: none of them is
            // in the standard alphabet.
            for (char stray : {'=', '-', '\n', '\x80', '\0'}) {
                std::string bad = b64;
                // When the text ends in padding, the stray goes two places back, onto a data
                // character of the last group.
                if (at == size - 1 && bad[at] == '=')
                    bad[at - 2] = stray; // inside the padded group
                else
                    bad[at] = stray;
                if (bad[size - 1] == '=' && stray == '=' && at >= size - 2)
                    continue; // still a valid padding
                EXPECT_FALSE(decodeBase64Strict(bad, &helpers))
                    << "stray " << int(stray) << " at " << at;
            }
        }
    }
}

TEST(VavoziriMessage, Base64JudgesEveryByteAtEveryPositionOfAWideStep) {
    // The decoder takes 32 characters at a time where the processor allows: every byte value in
    // every position of two such steps must be judged (and decoded) as the standard decoder does.
    const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray base;
    // 37 is odd, so (i * 37) % 64 takes every value for i from 0 to 63. The first 64 characters
    // are the whole alphabet once, and the 72 characters form 18 whole groups that need no
    // padding.
    for (int i = 0; i < 72; ++i)
        base.append(alphabet[(i * 37) % 64]);
    // Positions 0 to 63 are the two 32-character steps; 256 byte values at each make 16384
    // decodes.
    for (int at = 0; at < 64; ++at) {
        for (int c = 0; c < 256; ++c) {
            QByteArray text = base;
            text[at] = char(c);
            // '=' is not in the alphabet string, so padding placed mid-text must be rejected.
            const bool valid = alphabet.contains(char(c));
            auto decoded = decodeBase64Strict(std::string_view(text.constData(), text.size()));
            ASSERT_EQ(decoded.has_value(), valid) << "byte " << c << " at " << at;
            if (valid) {
                // Qt's decoder is the reference for the bytes of every accepted text.
                ASSERT_EQ(*decoded, QByteArray::fromBase64(text)) << "byte " << c << " at " << at;
            }
        }
    }
}

namespace {

// Runs python3 with a script; gives standard output.
QByteArray python(const QString &script, const QStringList &args) {
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
    // A hung interpreter fails the test after hangDeadlineMs instead of blocking it; standard
    // error is printed when the exit code is not 0.
    EXPECT_TRUE(p.waitForFinished(vv::test::hangDeadlineMs()));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

} // namespace

TEST(KeyedArchive, RoundTripsThroughAnIndependentPropertyListReader) {
    const QString dir = paths::temporaryFolder();
    // The empty command is one of them: it too must survive both readers.
    const QStringList commands = {QStringLiteral("GET SNAPSHOT"),
                                  QStringLiteral("LOCAL SERVER = https://127.0.0.1:8000/"),
                                  QStringLiteral("Grüße ✓"), QString()};
    // Ours, read by plistlib: a keyed archive whose root is the string.
    const char *read = R"(
import plistlib, sys
p = plistlib.load(open(sys.argv[1], 'rb'))
assert p['$archiver'] == 'NSKeyedArchiver' and p['$version'] == 100000
root = p['$objects'][p['$top']['root'].data]
assert isinstance(root, str)
sys.stdout.buffer.write(root.encode('utf-8'))
)";
    for (const auto &c : commands) {
        auto archive = peer::archiveString(c);
        ASSERT_TRUE(archive);
        // bplist00 is the magic of a binary property list.
        EXPECT_TRUE(archive->startsWith("bplist00"));
        QString file = dir + QStringLiteral("/archive.plist");
        ASSERT_TRUE(test::writeFile(file, archive->toStdString()));
        // The script writes the root string as UTF-8 bytes, so the non-ASCII command is compared
        // after decoding it the same way on this side.
        EXPECT_EQ(QString::fromUtf8(python(QString::fromLatin1(read), {file})), c);
        // Our own reader must give the same string back.
        EXPECT_EQ(peer::unarchiveString(*archive), c);
    }
    // plistlib's, read by us: the plain form and the NSMutableString object form.
    const char *write = R"(
import plistlib, sys
from plistlib import UID
plain = {'$version': 100000, '$archiver': 'NSKeyedArchiver', '$top': {'root': UID(1)},
         '$objects': ['$null', 'ARLOG AVAILABLE']}
obj = {'$version': 100000, '$archiver': 'NSKeyedArchiver', '$top': {'root': UID(1)},
       '$objects': ['$null', {'NS.string': 'ARLOG RECORDING', '$class': UID(2)},
                    {'$classname': 'NSMutableString', '$classes': ['NSMutableString', 'NSString', 'NSObject']}]}
number = {'$version': 100000, '$archiver': 'NSKeyedArchiver', '$top': {'root': UID(1)},
          '$objects': ['$null', 42]}
outside = {'$version': 100000, '$archiver': 'NSKeyedArchiver', '$top': {'root': UID(7)},
           '$objects': ['$null', 'x']}
nil = {'$version': 100000, '$archiver': 'NSKeyedArchiver', '$top': {'root': UID(0)},
       '$objects': ['$null']}
other = {'$version': 100000, '$archiver': 'Other', '$top': {'root': UID(1)},
         '$objects': ['$null', 'x']}
d = sys.argv[1]
for name, value in [('plain', plain), ('obj', obj), ('number', number), ('outside', outside),
                    ('nil', nil), ('other', other)]:
    open(d + '/' + name + '.plist', 'wb').write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY))
)";
    // Writes six archives into dir with plistlib's binary writer: two that must be read and four
    // that must be refused.
    python(QString::fromLatin1(write), {dir});
    auto load = [&](const char *name) {
        return peer::unarchiveString(
            QByteArray::fromStdString(test::readFile(dir + "/" + name + ".plist")));
    };
    EXPECT_EQ(load("plain"), QStringLiteral("ARLOG AVAILABLE"));
    EXPECT_EQ(load("obj"), QStringLiteral("ARLOG RECORDING"));
    // A number as root, a root UID past the end of $objects (7 with two objects), UID 0 naming
    // "$null", and an archiver other than NSKeyedArchiver must each give no string.
    for (const char *bad : {"number", "outside", "nil", "other"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(load(bad));
    }
    QString error;
    EXPECT_FALSE(peer::unarchiveString("not an archive", &error));
    // A failure from non-archive bytes must also fill in the error text.
    EXPECT_FALSE(error.isEmpty());
    // The 8-byte magic and two more bytes make 10, too short for the 32-byte trailer that ends a
    // binary property list.
    EXPECT_FALSE(peer::unarchiveString(QByteArray("bplist00\x01\x02", 10)));
    // A string holding a NUL byte (here the "$archiver" value) once made the property list
    // library abort the process.
    const QByteArray nulString = QByteArray::fromBase64(
        "YnBsaXN0MDDUAQIDBAUGCQxZJGFyY2hpdmVyWCRvYmplY3RzVCR0b3BYBHZlcnNpb25fEA9OUw0AAABkQXJjaGl2"
        "ZXKiBwhVJG51bGxcR0VUIFNOQVBTSE9U0QoLVHJveXSAARIAAYagCBEbJCkxREdNWl1iZAAAAAAAAAEBAAAAAAAA"
        "AA0AAAAAAAAAAAAAAAAAAABp");
    // Reading this archive must fail and leave the process running.
    EXPECT_FALSE(peer::unarchiveString(nulString));
}
