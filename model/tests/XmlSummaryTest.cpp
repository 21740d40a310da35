// Tests of the XML summary of a test and of the question classification
// it counts by: the golden of a three-question outline, identifiers from
// node names, sections counted but not listed, markup in names, an empty
// outline, and the display types of every kind.
#include <gtest/gtest.h>

#include <string>

#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MNode.h"
#include "model/MQuestion.h"
#include "support/ExamDocument.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using testing::ExamDocumentTest;

// Converts to system text so results compare as std::string.
std::string Text(const UnicodeString& text) { return text.SystemText(); }

// Fixture that fixes the exam's creation and modification dates so the date attributes of the
// summary are known.
class XmlSummaryTest : public ExamDocumentTest {
 protected:
  void SetUp() override {
    ExamDocumentTest::SetUp();
    // The stored text ends in a newline, which the golden shows is not carried into the attribute.
    exam->SetCreationDate(UnicodeString("Mon Jan  1 10:00:00 2007\n"));
    exam->SetModificationDate(UnicodeString("Tue Jan  2 10:00:00 2007\n"));
  }
  // The node name is what the summary splits into book, chapter, section and objective
  // identifiers.
  MNode* Question(const char* name, int32_t kind, int16_t points) {
    MQuestion* question = NewQuestion(kind);
    question->SetPoints(points);
    return QuestionNode(name, question);
  }
  std::string Summary() { return Text(Document().ExportXml()); }
  // The element lines of the questions.
  std::string Elements() {
    std::string summary = Summary();
    size_t begin = summary.find("\t\t<question ");
    size_t end = summary.find("\t</questions>");
    if (begin == std::string::npos || end == std::string::npos) return std::string();
    return summary.substr(begin, end - begin);
  }
};

// Totals: the question set to 0 points is listed and counted as 1, so totalpoints is 2+1+1 = 4;
// the one name ending in USER gives usernumber 1, the other two stocknumber 2, and kinds 0, 4 and
// 2 give one of each type.
TEST_F(XmlSummaryTest, ThreeQuestionsGiveTheGolden) {
  Question("BK 4.2.OBJ7", 0, 2);
  Question("OBJ8", 4, 0);
  Question("BKX 1.USER", 2, 1);
  EXPECT_EQ(Summary(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<orvanta type=\"x-tst-file\" datecreated=\"Mon Jan  1 10:00:00 2007\" "
            "datemodified=\"Tue Jan  2 10:00:00 2007\" orvantaversion=\"7.4\" pluginversion=\"7.0\">\r\n"
            "\t<questions number=\"3\" totalpoints=\"4\" staticnumber=\"3\" variantnumber=\"0\" "
            "stocknumber=\"2\" usernumber=\"1\" typemc=\"1\" typetf=\"1\" typesa=\"1\" embedded=\"yes\">\r\n"
            "\t\t<question index=\"1\" bookId=\"BK\" chapterId=\"4\" sectionId=\"2\" objectiveId=\"OBJ7\" "
            "points=\"2\"/>\r\n"
            "\t\t<question index=\"2\" objectiveId=\"OBJ8\" points=\"1\"/>\r\n"
            "\t\t<question index=\"3\" bookId=\"BKX\" chapterId=\"1\" objectiveId=\"USER\" points=\"1\"/>\r\n"
            "\t</questions>\r\n"
            "</orvanta>\r\n");
}

// A space ends the book, dots split chapter, sections and objective; "B 1.2 3.X" keeps the later
// space inside a section as "2 3".
TEST_F(XmlSummaryTest, IdentifiersComeFromTheNodeName) {
  struct Row {
    const char* name;
    const char* attributes;
  } rows[] = {
      {"A 1.2.3.X", "bookId=\"A\" chapterId=\"1\" sectionId=\"2\" sectionId=\"3\" objectiveId=\"X\""},
      {"4.OBJ", "chapterId=\"4\" objectiveId=\"OBJ\""},
      {"B OBJ", "bookId=\"B\" objectiveId=\"OBJ\""},
      {"B 1.2 3.X", "bookId=\"B\" chapterId=\"1\" sectionId=\"2 3\" objectiveId=\"X\""},
      {"", "objectiveId=\"\""},
      {"B .", "bookId=\"B\" chapterId=\"\" objectiveId=\"\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a new memory file so its question is always index 1.
    CloseDocument();
    file = store::testing::MemoryFile();
    OpenDocument(/*writable=*/true);
    Question(row.name, 0, 1);
    EXPECT_EQ(Elements(), std::string("\t\t<question index=\"1\" ") + row.attributes + " points=\"1\"/>\r\n");
  }
}

// The characters & < " > are escaped as entities, while ~% passes through unchanged and the counts
// stay at 2 and 2.
TEST_F(XmlSummaryTest, MarkupInNamesIsEscaped) {
  Question("A&B <\"x\">", 0, 1);
  Question("~%total ~%mc", 0, 1);
  EXPECT_EQ(
      Elements(),
      "\t\t<question index=\"1\" bookId=\"A&amp;B\" objectiveId=\"&lt;&quot;x&quot;&gt;\" points=\"1\"/>\r\n"
      "\t\t<question index=\"2\" bookId=\"~%total\" objectiveId=\"~%mc\" points=\"1\"/>\r\n");
  EXPECT_NE(Summary().find("number=\"2\" totalpoints=\"2\""), std::string::npos);
}

// The section, the question and the empty node all count in number, but only the question is
// listed and it takes index 2; its 3 points are the whole total.
TEST_F(XmlSummaryTest, SectionsCountInTheTotalsButAreNotListed) {
  CArxCountedRef<MNode> section = exam->NewSectionNode();
  nodes.push_back(section);
  Root()->AddChild(section.Get());
  Question("Q USER", 5, 3);
  // A node whose question is missing is skipped like a section.
  QuestionNode("none", nullptr);
  std::string summary = Summary();
  EXPECT_NE(summary.find("number=\"3\" totalpoints=\"3\" staticnumber=\"3\" variantnumber=\"0\" "
                         "stocknumber=\"2\" usernumber=\"1\" typemc=\"1\" typetf=\"0\" typesa=\"0\""),
            std::string::npos)
      << summary;
  EXPECT_EQ(Elements(), "\t\t<question index=\"2\" bookId=\"Q\" objectiveId=\"USER\" points=\"3\"/>\r\n");
}

// "A USER" and "C 1.USERX" count as user questions and "B user" as stock, so the match is
// case-sensitive and USERX matches too.
TEST_F(XmlSummaryTest, UserQuestionsAreNamedInCapitals) {
  Question("A USER", 0, 1);
  Question("B user", 0, 1);
  Question("C 1.USERX", 0, 1);
  EXPECT_NE(Summary().find("stocknumber=\"1\" usernumber=\"2\""), std::string::npos) << Summary();
}

// With the option set, kinds 5, 4 and 8 give one of each type; cleared, kind 5 joins kind 8 as
// short answer, giving typesa 2 and typemc 0.
TEST_F(XmlSummaryTest, TheTypesFollowTheExamsOptions) {
  // Kind 5 is given as multiple choice when its alternate form equals
  // "not option 2001", else as short answer.
  Question("a", 5, 1);
  Question("b", 4, 1);
  Question("c", 8, 1);
  struct Row {
    bool option2001;
    const char* counts;
  } rows[] = {{true, "typemc=\"1\" typetf=\"1\" typesa=\"1\""},
              {false, "typemc=\"0\" typetf=\"1\" typesa=\"2\""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.option2001);
    // The same three questions are summarised again under each option value.
    ASSERT_TRUE(exam->SetOptionValue(2001, row.option2001 ? 1 : 0));
    EXPECT_NE(Summary().find(row.counts), std::string::npos) << Summary();
  }
}

// With no questions the questions element is written with all counts zero and nothing between its
// tags.
TEST_F(XmlSummaryTest, AnEmptyOutlineHasAnEmptyQuestionsElement) {
  std::string summary = Summary();
  EXPECT_NE(
      summary.find("\r\n\t<questions number=\"0\" totalpoints=\"0\" staticnumber=\"0\" variantnumber=\"0\" "
                   "stocknumber=\"0\" usernumber=\"0\" typemc=\"0\" typetf=\"0\" typesa=\"0\" "
                   "embedded=\"yes\">\r\n\t</questions>\r\n</orvanta>\r\n"),
      std::string::npos)
      << summary;
}

// A temporary document file with no exam exports an empty summary.
TEST_F(XmlSummaryTest, AFileWithoutExamHasNoSummary) {
  MTempDocumentFile temporary;
  ASSERT_TRUE(temporary.IsCreated());
  EXPECT_TRUE(temporary.ExportXml().IsEmpty());
}

// ---- Classification.

using ClassifyTest = ExamDocumentTest;

// Rows read kind, alternate form, requested type, two flags, expected type. Kind 4 gives 4 unless
// b is set, then 0; kind 5 gives 2 when alternate and a differ, else 0; kind 6 gives a requested 7
// as is, swaps 5 and 6 when alternate, and turns 0 into 6; kinds 7, 9 and -1 give -1.
TEST_F(ClassifyTest, DisplayTypesByKindRequestAndFlags) {
  struct Row {
    int32_t kind;
    bool alternate;
    int requested;
    bool a;
    bool b;
    int type;
  } rows[] = {
      {0, false, 6, false, false, 0},  {1, false, 6, false, false, 1},  {2, false, 6, false, false, 2},
      {8, false, 6, false, false, 2},  {3, false, 6, false, false, 3},  {4, false, 6, false, false, 4},
      {4, false, 6, false, true, 0},   {5, false, 6, false, false, 0},  {5, true, 6, true, false, 0},
      {5, true, 6, false, false, 2},   {5, false, 6, true, false, 2},   {6, false, 7, false, false, 7},
      {6, true, 7, false, false, 7},   {6, false, 5, false, false, 5},  {6, true, 5, false, false, 6},
      {6, true, 6, false, false, 5},   {6, false, 6, false, false, 6},  {6, false, 0, false, false, 6},
      {7, false, 6, false, false, -1}, {9, false, 6, false, false, -1}, {-1, false, 6, false, false, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "kind " << row.kind << " alternate " << row.alternate
                                      << " requested " << row.requested << " a " << row.a << " b " << row.b);
    MQuestion* question = NewQuestion(row.kind);
    question->SetAlternateForm(row.alternate);
    EXPECT_EQ(ClassifyQuestion(CArxCountedRef<MQuestion>(question), row.requested, row.a, row.b), row.type);
  }
  // A null question gives -1 whatever the request.
  EXPECT_EQ(ClassifyQuestion(CArxCountedRef<MQuestion>(), 6, false, false), -1);
}

}  // namespace
}  // namespace npoveq::model
