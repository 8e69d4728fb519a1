/*
 * Checks the multipart upload decoder by building request bodies by hand and feeding them to
 * parseMultipart, partFilename, runFolderName, isUploadFileName and FileDataDecoder::plan. plan
 * takes the request target, an optional body view and an optional Content-Type. It either returns
 * an UploadPlan (folder name, part count, files to store) or throws UploadRefused carrying an HTTP
 * status, which the refusal helper turns into a plain number so cases fit in tables. Later tests
 * store a plan's files through FileDataDecoder::write into an opened Folder and round-trip
 * FileDataRef through JSON.
 */
#include "server/FileDataDecoder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using vv::FileDataDecoder;
using vv::UploadRefused;

namespace {

// Bodies are framed with the decoder's own boundary, while kContentType names a different one; a
// case that still splits shows that the split uses the fixed boundary, not the parameter's value.
const std::string kBoundary(FileDataDecoder::kBoundary);
const std::string kContentType = "multipart/form-data; boundary=anything";

// Each header line carries its own CR LF, because multipart adds only the blank line that ends the
// headers.
struct Part {
    std::string headers; // header lines, each ending with CR LF
    std::string body;
};

// Frames each part as "--B CR LF, headers, CR LF, body, CR LF" and ends with "--B--" plus the
// epilogue. For example, one part with headers "H\r\n" and body "x" and no preamble gives
// "--B\r\nH\r\n\r\nx\r\n--B--". The CR LF after a body belongs to the next delimiter, so the
// decoded body should be exactly p.body.
std::string multipart(const std::vector<Part> &parts, const std::string &preamble = "",
                      const std::string &epilogue = "") {
    // An empty preamble adds nothing; otherwise its trailing CR LF puts the first delimiter at the
    // start of a line.
    std::string out = preamble.empty() ? "" : preamble + "\r\n";
    for (const Part &p : parts)
        out += "--" + kBoundary + "\r\n" + p.headers + "\r\n" + p.body + "\r\n";
    return out + "--" + kBoundary + "--" + epilogue;
}

// An empty type leaves out the Content-Type line; such a part is parsed but never stored, as the
// later cases show.
Part file(const std::string &disposition, const std::string &body,
          const std::string &type = "application/octet-stream") {
    std::string headers = "Content-Disposition: " + disposition + "\r\n";
    if (!type.empty())
        headers += "Content-Type: " + type + "\r\n";
    return {headers, body};
}

// The returned plan's file bodies point into body, so the caller's string must outlive the plan.
vv::UploadPlan plan(const std::string &body, const std::string &target = "/run/scan") {
    return FileDataDecoder(target).plan(std::string_view(body), kContentType);
}

// Returns the status carried by UploadRefused, or 0 when plan accepts the request; any other
// exception escapes and fails the test.
int refusal(const std::optional<std::string> &body, const std::optional<std::string> &type,
            const std::string &target = "/run/scan") {
    try {
        // A nullopt body leaves view empty, so plan sees a request with no body at all rather than
        // an empty body; a nullopt type stands for a missing Content-Type header.
        std::optional<std::string_view> view;
        if (body)
            view = *body;
        FileDataDecoder(target).plan(view, type);
    } catch (const UploadRefused &e) {
        return e.status();
    }
    return 0;
}

} // namespace

// Each case is checked twice: partFilename gives the raw filename, and plan shows whether the part
// is stored and under which field name. A missing name becomes "unknown", filename* and an
// upper-case FILENAME yield no filename, and a part without Content-Type keeps its filename but is
// not stored.
TEST(FileDataDecoder, TakesFileNameAndFieldNameFromContentDisposition) {
    const struct {
        const char *disposition;
        const char *type; // "" for a part without Content-Type
        std::optional<std::string> filename;
        const char *name;
        // Whether plan keeps the part as a file; partCount counts the part either way.
        bool stored;
    } cases[] = {
        {R"(form-data; name="CAM"; filename="cam.jpg")", "image/jpeg", "cam.jpg", "CAM", true},
        {"form-data; name=pic; filename='photo.png'", "image/png", "photo.png", "pic", true},
        {R"(form-data; filename="a=b.txt")", "text/plain", "b.txt", "unknown", true},
        {"form-data; name=x; filename=", "text/plain", "filename", "x", true},
        {"form-data;filename=\"tight.txt\";name=\"T\"", "text/plain", "tight.txt", "T", true},
        {"form-data; name=x; filename*=UTF-8''n%C3%A4me.txt", "text/plain", std::nullopt, "",
         false},
        {R"(form-data; name="x"; FILENAME="upper.txt")", "text/plain", std::nullopt, "", false},
        {R"(form-data; name="field")", "text/plain", std::nullopt, "", false},
        {R"(form-data; name="CAM"; filename="cam.jpg")", "", "cam.jpg", "", false},
    };
    for (const auto &c : cases) {
        const std::string body = multipart({file(c.disposition, "bytes", c.type)});
        const auto parts = vv::parseMultipart(body, kBoundary);
        ASSERT_EQ(parts.size(), 1u) << c.disposition;
        EXPECT_EQ(vv::partFilename(parts[0]), c.filename) << c.disposition;
        const vv::UploadPlan p = plan(body);
        EXPECT_EQ(p.partCount, 1u);
        ASSERT_EQ(p.files.size(), c.stored ? 1u : 0u) << c.disposition;
        if (c.stored) {
            // The stored reference holds filename, content type and field name, in that order.
            EXPECT_EQ(p.files[0].ref, (vv::FileDataRef{*c.filename, c.type, c.name}));
            EXPECT_EQ(p.files[0].body, "bytes");
        }
    }
}

// SaidLines collects every line printed while it lives. The expected order is: the decoder's name,
// the Content-Type as Optional("..."), "parse", the stored part's filename and type, then the part
// count. The folder name "scan" comes from the default target "/run/scan".
TEST(FileDataDecoder, PrintsItsStepsAndSplitsWithTheFixedBoundary) {
    vv::test::SaidLines said;
    const std::string body =
        multipart({file(R"(form-data; name="CAM"; filename="cam.jpg")", "jpeg", "image/jpeg")});
    const vv::UploadPlan p = plan(body);
    EXPECT_EQ(p.folderName, "scan");
    ASSERT_EQ(p.files.size(), 1u);
    EXPECT_EQ(said.lines(),
              (std::vector<std::string>{"FileDataDecoder", "Optional(\"" + kContentType + "\")",
                                        "parse", "Optional(\"cam.jpg\")",
                                        "Optional(\"image/jpeg\")", "# of parts: 1"}));
}

TEST(FileDataDecoder, RefusesRequestsWithoutBodyOrBoundaryParameter) {
    const std::string body = multipart({file(R"(form-data; filename="a.txt")", "a")});
    vv::test::SaidLines said;
    // A boundary parameter placed after another parameter is refused with status 400, and the
    // decoder prints a line containing "Oops".
    EXPECT_EQ(refusal(body, "multipart/form-data; charset=utf-8; boundary=" + kBoundary), 400);
    EXPECT_TRUE(said.contains("Oops"));
    EXPECT_EQ(refusal(body, std::nullopt), 400);
    // A missing Content-Type is printed as "nil" where a present one appears as Optional("...");
    // it is the next-to-last printed line.
    EXPECT_EQ(said.lines()[std::size_t(said.lines().size() - 2)], "nil");
    EXPECT_EQ(refusal(std::nullopt, kContentType), 400);
    // Refused in turn: no boundary parameter, a type that is not multipart, an empty subtype, and
    // "boundary" without '='.
    EXPECT_EQ(refusal(body, "multipart/form-data"), 400);
    EXPECT_EQ(refusal(body, "form-data; boundary=x"), 400);
    EXPECT_EQ(refusal(body, "multipart/; boundary=x"), 400);
    EXPECT_EQ(refusal(body, "multipart/form-data; boundary"), 400);
    // 0 means accepted: no space after ';' is needed, the parameter name is matched without regard
    // to case, and the value may be quoted.
    EXPECT_EQ(refusal(body, "multipart/form-data;boundary=x"), 0);
    EXPECT_EQ(refusal(body, "multipart/form-data; Boundary=\"" + kBoundary + "\""), 0);
}

// runFolderName maps a request target to the single folder name after "/run/", or nullopt. Per the
// cases, the query is dropped and one trailing slash is allowed. Percent escapes are decoded
// before the check, so %2e%2e and %2F are refused like their plain forms. Malformed escapes,
// spaces, NUL and shell characters are refused, as is any other prefix.
TEST(FileDataDecoder, RefusesFolderNamesOutsideTheRunProcessRule) {
    const struct {
        const char *target;
        std::optional<std::string> name;
    } cases[] = {
        {"/run/scan", "scan"},
        {"/run/scan?x=1", "scan"},
        {"/run/scan?x=/../..", "scan"},
        {"/run/scan/", "scan"},
        {"/run/sc%61n", "scan"},
        {"/run/v1.2_final-B", "v1.2_final-B"},
        {"/run/", std::nullopt},
        {"/run/..", std::nullopt},
        {"/run/.", std::nullopt},
        {"/run/%2e%2e", std::nullopt},
        {"/run/a%2Fb", std::nullopt},
        {"/run/a/b", std::nullopt},
        {"/run/../../etc", std::nullopt},
        {"/run/;rm -rf ~", std::nullopt},
        {"/run/$(reboot)", std::nullopt},
        {"/run/a%20b", std::nullopt},
        {"/run/a%00b", std::nullopt},
        {"/run/%zz", std::nullopt},
        {"/run/ab%4", std::nullopt},
        {"/other/scan", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vv::runFolderName(c.target), c.name) << c.target;
    // The length limit sits between 64 characters, which pass, and 65, which fail.
    EXPECT_TRUE(vv::runFolderName("/run/" + std::string(64, 'a')));
    EXPECT_FALSE(vv::runFolderName("/run/" + std::string(65, 'a')));

    const std::string body = multipart({file(R"(form-data; filename="a.txt")", "a")});
    // plan applies the same rule to its target and refuses a bad one with 400.
    EXPECT_EQ(refusal(body, kContentType, "/run/../x"), 400);
    EXPECT_EQ(refusal(body, kContentType, "/run/x%2F..%2F.."), 400);
}

// A single bad name refuses the whole upload with 400, even though the first part is fine.
TEST(FileDataDecoder, RefusesTheWholeUploadForAFileNameThatIsNotOneName) {
    const std::string names[] = {
        "", ".", "..", "../x.txt", "a/b", "/etc/passwd", "a\\b", "run.sh", std::string("x\0y", 3)};
    for (const std::string &name : names) {
        const std::string body = multipart({file(R"(form-data; filename="ok.txt")", "ok"),
                                            file("form-data; filename=\"" + name + "\"", "bad")});
        EXPECT_EQ(refusal(body, kContentType), 400) << name;
    }
    // A part that is never stored (no content type) cannot be refused for its name.
    const std::string skipped = multipart({file(R"(form-data; filename="run.sh")", "x", "")});
    EXPECT_EQ(plan(skipped).files.size(), 0u);
}

// A control character in a stored name would reach the tree, printed lines and the script's
// listing of the folder as a line break or a terminal command: refused like a name that leaves
// the folder.
TEST(FileDataDecoder, RefusesControlCharactersInFileNames) {
    // names[c] labels control character c for 0x00 to 0x1f; DEL, 0x7f, is added separately after
    // the loop.
    const char *const names[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                 "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                 "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                 "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    std::vector<std::pair<std::string, char>> cases;
    for (int c = 0; c < 0x20; ++c)
        cases.emplace_back(names[c], char(c));
    cases.emplace_back("DEL", char(0x7f));
    for (const auto &[what, c] : cases) {
        // The control character sits inside an otherwise ordinary name, so the check cannot rely
        // on the first or last byte.
        const std::string name = std::string("cam") + c + ".jpg";
        EXPECT_FALSE(vv::isUploadFileName(name)) << what;
        const std::string body = multipart({file("form-data; filename=\"" + name + "\"", "x")});
        EXPECT_EQ(refusal(body, kContentType), 400) << what;
    }
    // Other languages are names like any other.
    EXPECT_TRUE(vv::isUploadFileName("caf\xC3\xA9 \xE2\x80\x94 photo.jpg"));
}

// Each body holds bytes that a looser split could take for a delimiter or the end of a part: bare
// CR or LF, dashes, a delimiter missing its last character, one followed by text, one behind LF
// only, and all 256 byte values twice.
TEST(FileDataDecoder, KeepsBinaryBodiesByteForByte) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(char(i));
    // A delimiter prefix cut to the first 10 characters of the boundary.
    const std::string partial = "--" + kBoundary.substr(0, 10);
    const std::vector<std::string> bodies = {
        "",
        "\r\n",
        "\r",
        "\n\n",
        "--",
        "\r\n--",
        all + all,
        "a\r\n" + partial + "\r\n--" + kBoundary.substr(0, kBoundary.size() - 1) + "x",
        "--" + kBoundary + " not after CR LF",
        "\n--" + kBoundary + "\n",
        "ends with CR\r",
        "ends with CR LF dash\r\n-",
    };
    // The filenames f0, f1, ... are unquoted, and the default type application/octet-stream makes
    // every part stored.
    std::vector<Part> parts;
    for (size_t i = 0; i < bodies.size(); ++i)
        parts.push_back(file("form-data; name=f; filename=f" + std::to_string(i), bodies[i]));
    // The preamble holds the delimiter text inside a line, and the epilogue follows the closing
    // delimiter after CR LF; neither may add or take a part.
    const std::string body = multipart(parts, "preamble --" + kBoundary, "\r\nepilogue");
    const vv::UploadPlan p = plan(body); // the parts point into body
    ASSERT_EQ(p.files.size(), bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i)
        EXPECT_EQ(p.files[i].body, bodies[i]) << i;
}

// parts gives the expected part count, or -1 when parseMultipart must throw MultipartError.
// Accepted shapes include no delimiter at all (0 parts), a closing delimiter only, spaces and tabs
// after a delimiter, a last part without the closing "--", and a part with no headers. Throwing
// shapes include bad separator lines, header lines with no colon, an empty name or a name with a
// space, a body with no delimiter after it, and a 20000-character header name.
TEST(FileDataDecoder, SplitsBodiesOfEveryShape) {
    const std::string b = "--" + kBoundary;
    const std::string h = "Content-Disposition: form-data; filename=a\r\nContent-Type: x/y\r\n";
    const struct {
        std::string body;
        int parts; // -1: malformed
    } cases[] = {
        {"no boundary at all", 0},
        {"", 0},
        {b + "--", 0},
        {b + "--\r\n", 0},
        {b + "\r\n" + h + "\r\nA\r\n" + b + "--", 1},
        {"preamble\r\n" + b + "\r\n" + h + "\r\nA\r\n" + b + "--\r\nepilogue", 1},
        {b + " \t\r\n" + h + "\r\nA\r\n" + b + "--", 1}, // transport padding
        {b + "\r\n" + h + "\r\nA\r\n" + b, 1},           // no closing "--"
        {b + "\r\n\r\nno headers\r\n" + b + "--", 1},
        {b + "\r\n" + h + "\r\nA\r\n" + b + "\r\n" + h + "\r\nB\r\n" + b + "--", 2},
        {b + "x\r\n" + h + "\r\nA\r\n" + b + "--", -1},        // malformed separator line
        {b + "\r\nno colon here\r\n\r\nA\r\n" + b + "--", -1}, // malformed header line
        {b + "\r\n: empty name\r\n\r\nA\r\n" + b + "--", -1},
        {b + "\r\nBad Name: x\r\n\r\nA\r\n" + b + "--", -1},
        {b + "\r\n" + h + "\r\nA, then the body ends", -1},
        {b + "\r\n" + h, -1},
        {b + "\r\n" + std::string(20000, 'x') + ": y\r\n\r\nA\r\n" + b + "--", -1},
    };
    for (const auto &c : cases) {
        if (c.parts < 0) {
            EXPECT_THROW(vv::parseMultipart(c.body, kBoundary), vv::MultipartError) << c.body;
            // Through plan a malformed body is refused with 500, not the 400 used for bad
            // requests.
            EXPECT_EQ(refusal(c.body, kContentType), 500) << c.body;
        } else {
            EXPECT_EQ(vv::parseMultipart(c.body, kBoundary).size(), size_t(c.parts)) << c.body;
        }
    }
    vv::test::SaidLines said;
    // Even with no parts at all, plan returns a plan and prints the count 0.
    const vv::UploadPlan none = plan("no boundary at all");
    EXPECT_EQ(none.partCount, 0u);
    EXPECT_TRUE(said.contains("# of parts: 0"));
}

// Header and parameter names (NAME) match without regard to case, spaces around the value are
// trimmed, and the first of two Content-Type lines is the one kept.
TEST(FileDataDecoder, LooksUpHeadersWithoutRegardToCase) {
    const std::string body = "--" + kBoundary +
                             "\r\ncontent-disposition: form-data; NAME=\"n\"; filename=x.bin\r\n"
                             "CONTENT-TYPE:   image/png  \r\nContent-Type: text/plain\r\n\r\n"
                             "data\r\n--" +
                             kBoundary + "--";
    const vv::UploadPlan p = plan(body);
    ASSERT_EQ(p.files.size(), 1u);
    EXPECT_EQ(p.files[0].ref, (vv::FileDataRef{"x.bin", "image/png", "n"}));
}

TEST(FileDataDecoder, WritesFilesAtomicallyWithMode0644AndStopsAtAFailure) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString run = dir.filePath("run/scan");
    ASSERT_TRUE(QDir().mkpath(run));
    ASSERT_TRUE(QDir().mkpath(run + "/busy.txt")); // a folder where a file should go

    std::string binary;
    // char(i * 7) wraps, giving a body with bytes that are not text.
    for (int i = 0; i < 1000; ++i)
        binary.push_back(char(i * 7));
    const std::string body = multipart({
        file(R"(form-data; name="CAM"; filename="cam.jpg")", binary, "image/jpeg"),
        file(R"(form-data; filename="cam.jpg")", "second", "image/jpeg"),
        file(R"(form-data; filename="notes.txt")", "notes", "text/plain"),
        file(R"(form-data; filename="busy.txt")", "x", "text/plain"),
        file(R"(form-data; filename="after.txt")", "after", "text/plain"),
    });
    const vv::UploadPlan p = plan(body);
    ASSERT_EQ(p.files.size(), 5u);

    vv::test::SaidLines said;
    // open returns an optional, and the ASSERT stops the test when the folder cannot be opened.
    const std::optional<vv::files::Folder> folder =
        vv::files::Folder::open(run, vv::files::Links::refuse);
    ASSERT_TRUE(folder);
    const vv::StoredUploads stored = FileDataDecoder::write(*folder, p.files);
    EXPECT_FALSE(stored.complete);
    ASSERT_EQ(stored.files.size(), 3u);
    EXPECT_EQ(stored.files[0].ref, (vv::FileDataRef{"cam.jpg", "image/jpeg", "CAM"}));
    EXPECT_EQ(stored.files[1].ref, (vv::FileDataRef{"cam.jpg", "image/jpeg", "unknown"}));
    EXPECT_EQ(stored.files[2].ref.filename, "notes.txt");
    EXPECT_TRUE(said.contains("write body failed"));
    EXPECT_TRUE(said.containsText("Is a directory"));
    EXPECT_TRUE(said.containsText("Optional(file://"));
    EXPECT_EQ(vv::test::readFile(run + "/cam.jpg"), "second");
    EXPECT_EQ(vv::test::readFile(run + "/notes.txt"), "notes");
    EXPECT_FALSE(QFile::exists(run + "/after.txt")); // nothing is written after the failure
    // Zero-initialised so the struct holds no garbage if stat fails.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(run + "/notes.txt").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // QDir::Hidden makes dot files count too, so a hidden temporary left behind by the atomic
    // write would raise the count above 2.
    EXPECT_EQ(QDir(run).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary left

    // Even when handed one, the writer never stores a name that leaves the folder.
    const std::vector<vv::FileUpload> escape = {{{"../escape.txt", "t", "n"}, "x"},
                                                {{"run.sh", "t", "n"}, "x"}};
    // write drops both entries, including "run.sh", which would stay inside the folder but fails
    // the name rule.
    EXPECT_TRUE(FileDataDecoder::write(*folder, escape).files.empty());
    EXPECT_FALSE(QFile::exists(dir.filePath("run/escape.txt")));
    EXPECT_FALSE(QFile::exists(run + "/run.sh"));
}

// toJson keeps filename, type and name in that order because ordered_json preserves insertion
// order; fromJson gives an empty result when name is missing or is not a string.
TEST(FileDataRef, CodesItsThreeMembersInOrder) {
    const vv::FileDataRef ref{"cam.jpg", "image/jpeg", "CAM"};
    EXPECT_EQ(ref.toJson().dump(), R"({"filename":"cam.jpg","type":"image/jpeg","name":"CAM"})");
    EXPECT_EQ(vv::FileDataRef::fromJson(ref.toJson()), ref);
    EXPECT_FALSE(
        vv::FileDataRef::fromJson(nlohmann::ordered_json::parse(R"({"filename":"a","type":"b"})")));
    EXPECT_FALSE(vv::FileDataRef::fromJson(
        nlohmann::ordered_json::parse(R"({"filename":"a","type":"b","name":1})")));
}
