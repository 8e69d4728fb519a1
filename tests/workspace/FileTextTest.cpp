// Files that are not UTF-8 keep their bytes; UTF-8 files, with or without a byte-order mark,
// stay editable and keep the mark.
#include "workspace/FileText.h"
#include "support/ProjectFolder.h"
#include "support/TestSupport.h"
#include "workspace/CodeDocuments.h"
#include "workspace/Project.h"
#include "workspace/ProjectFiles.h"

#include <gtest/gtest.h>

using vv::FileText;
using vv::NodePtr;
using vv::NodeType;
using vv::ProjectNode;

TEST(FileText, FindsTheFirstByteThatIsNotUtf8) {
    struct Case {
        std::string bytes;
        std::optional<qsizetype> bad;
    } cases[] = {
        {"", std::nullopt},
        {"plain ascii\n", std::nullopt},
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x98\x80",
         std::nullopt}, // 2, 3, 4 bytes
        {"Gr\xFC\xDF"
         "e",
         2},                      // Latin-1
        {"ab\xC3", 2},            // cut at the end
        {"ab\xC3(x", 2},          // cut in the middle
        {"\x80", 0},              // continuation without lead
        {"a\xC0\xAF", 1},         // overlong "/"
        {"a\xE0\x80\xAF", 1},     // overlong, three bytes
        {"a\xED\xA0\x80", 1},     // a surrogate
        {"a\xF4\x90\x80\x80", 1}, // above U+10FFFF
        {"a\xF5\x80\x80\x80", 1},
        {"a\xEF\xBF\xBD", std::nullopt}, // U+FFFD itself is fine
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileText::firstInvalidUtf8(QByteArray::fromStdString(c.bytes)), c.bad) << c.bytes;
}

// Each file through opening, an edit, and a save (the document's, and a save of all edited
// files while another file was edited): the bytes on disk change only for a UTF-8 file that
// was edited, and such a file keeps its byte-order mark.
TEST(FileText, AFileThatIsNotUtf8KeepsItsBytesThroughOpenEditAndSave) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char *name;
        std::string bytes;
        int badLine; // 0: UTF-8, editable
        std::string shown;
    } cases[] = {
        {"Latin-1",
         "# Gr\xFC\xDF"
         "e\n\nCaf\xE9\n",
         1, ""},
        {"invalid in the middle", "line 1\nline 2 \xC3(\nline 3\n", 2, ""},
        {"UTF-8 with a mark",
         bom + "# Gr\xC3\xBC\xC3\x9F"
               "e\n",
         0,
         "# Gr\xC3\xBC\xC3\x9F"
         "e\n"},
        {"UTF-8",
         "# Gr\xC3\xBC\xC3\x9F"
         "e\n",
         0,
         "# Gr\xC3\xBC\xC3\x9F"
         "e\n"},
        {"empty", "", 0, ""},
    };
    for (const auto &c : cases) {
        vv::test::ProjectFolder f;
        f.write("doc.md", c.bytes);
        f.write("other.md", "other");
        NodePtr node = ProjectNode::create("doc.md", NodeType::doc);
        node->setRelPath("doc.md");
        NodePtr other = ProjectNode::create("other.md", NodeType::doc);
        other->setRelPath("other.md");
        f.project->appendNode(node);
        f.project->appendNode(other);
        vv::test::SaidLines said;
        node->loadTexts(*f.project);
        other->loadTexts(*f.project);
        vv::CodeDocument &doc = f.project->codeDocuments().of(node);

        EXPECT_EQ(doc.isReadOnly(), c.badLine != 0) << c.name;
        if (c.badLine) {
            EXPECT_NE(doc.readOnlyNotice().indexOf(QStringLiteral("line %1").arg(c.badLine)), -1)
                << c.name << ": " << doc.readOnlyNotice().toStdString();
            EXPECT_TRUE(said.containsText("not UTF-8")) << c.name;
        } else {
            EXPECT_EQ(doc.text().toStdString(), c.shown) << c.name;
            EXPECT_TRUE(doc.readOnlyNotice().isEmpty()) << c.name;
        }

        // An unrelated edit saved with every edited file leaves this file alone.
        f.project->codeDocuments().of(other).setText("other, edited");
        EXPECT_TRUE(f.project->codeDocuments().saveAll()) << c.name;
        EXPECT_EQ(f.read("doc.md"), c.bytes) << c.name;

        // The file's own edit.
        doc.setText(doc.text() + "edited\n");
        QString error;
        const bool saved = vv::files::inPlace(doc.save(&error));
        // Whatever else hands the decoded text back to the project is refused too.
        const bool direct =
            vv::files::inPlace(saveText(*f.project, node->json().value_or("") + "x", node));
        if (c.badLine) {
            EXPECT_FALSE(doc.isModified()) << c.name << ": the edit was refused";
            EXPECT_FALSE(direct) << c.name;
            EXPECT_EQ(f.read("doc.md"), c.bytes) << c.name;
        } else {
            EXPECT_TRUE(saved) << c.name << ": " << error.toStdString();
            const std::string mark = c.bytes.rfind(bom, 0) == 0 ? bom : "";
            EXPECT_EQ(f.read("doc.md"), mark + c.shown + "edited\nx") << c.name;
        }
    }
}
