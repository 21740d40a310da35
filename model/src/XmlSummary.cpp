// The XML summary of a test: one element per question of the current node,
// with the identifiers its node's name carries and the counts by kind.
#include <string>

#include "model/MDocumentFile.h"
#include "model/MEnvironment.h"
#include "model/MNode.h"
#include "model/MProblemSet.h"
#include "model/MQuestion.h"
#include "model/MergeWriter.h"
#include "win32/WinNls.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;

// Node names and dates come from the file: the markup characters in them
// are written as references, so the summary stays well-formed.
UnicodeString Escaped(const UnicodeString& value) {
  // Builds an XML text summarising the exam's current node: a declaration, a root element carrying
  // the exam's dates and versions, one questions element with counts, and one question element per
  // child that has a question. ExportXml walks the children in index order, classifies each with
  // ClassifyQuestion to count kinds, and hands every element as a record to a MergeWriter, whose
  // text it returns. SummaryUtf8 turns that text into UTF-8 bytes. Attribute values pass through
  // Escaped, and question names are split into identifiers by AddIdentifiers.
  UnicodeString text(value);
  // The ampersand must be replaced first: done last, it would turn the "&lt;" just written into
  // "&amp;lt;".
  text.Replace(UnicodeString("&"), UnicodeString("&amp;"), /*all=*/true);
  text.Replace(UnicodeString("<"), UnicodeString("&lt;"), /*all=*/true);
  text.Replace(UnicodeString(">"), UnicodeString("&gt;"), /*all=*/true);
  text.Replace(UnicodeString("\""), UnicodeString("&quot;"), /*all=*/true);
  return text;
}

// One space, the name, "=" and the value in double quotes.
void AddAttribute(UnicodeString& tag, const char* name, const UnicodeString& value) {
  tag.Append(UnicodeString(" ") + name + "=\"" + Escaped(value) + "\"");
}

void AddAttribute(UnicodeString& tag, const char* name, int32_t value) {
  AddAttribute(tag, name, UnicodeString(static_cast<int>(value)));
}

// The identifiers in a question node's name "book chapter.section....objective".
void AddIdentifiers(UnicodeString& tag, UnicodeString name) {
  // Only the first space splits off the book: "BK 4.2.OBJ7" gives bookId "BK", chapterId "4",
  // sectionId "2" and objectiveId "OBJ7"; a name with no space or dot, such as "OBJ8", gives only
  // objectiveId.
  int32_t space = name.Find(UnicodeString(" "));
  if (space >= 0) {
    AddAttribute(tag, "bookId", name.Substring(0, space));
    name = name.Substring(space + 1, name.Length());
  }
  bool first = true;
  // Each pass cuts the name after its first dot; the first piece is the chapter, every later piece
  // a section, and whatever follows the last dot is the objective.
  for (int32_t dot = name.Find(UnicodeString(".")); dot >= 0; dot = name.Find(UnicodeString("."))) {
    AddAttribute(tag, first ? "chapterId" : "sectionId", name.Substring(0, dot));
    first = false;
    name = name.Substring(dot + 1, name.Length());
  }
  AddAttribute(tag, "objectiveId", name);
}

}  // namespace

// Maps a question's kind to a counting class, or -1 for a null question or an unknown kind. Kind 5
// depends on whether a matches the alternate form (0 when equal, else 2), kind 4 on b, and kind 6
// on requestedType: 7 gives 7, 5 without the alternate form gives 5, and so does 6 with it.
int ClassifyQuestion(const CArxCountedRef<MQuestion>& question, int requestedType, bool a, bool b) {
  if (question.IsNull()) return -1;
  bool alternate = question->GetAlternateForm();
  switch (question->GetKind()) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
    case 8:
      return 2;
    case 3:
      return 3;
    case 4:
      return b ? 0 : 4;
    case 5:
      return a == alternate ? 0 : 2;
    case 6:
      if (requestedType == 7) return 7;
      if ((requestedType == 5 && !alternate) || (requestedType == 6 && alternate)) return 5;
      return 6;
    default:
      return -1;
  }
}

UnicodeString MDocumentFile::ExportXml() {
  CArxCountedRef<MProblemSet> exam = GetExam();
  // Without an exam the result is empty text, not a document with no questions.
  if (exam.IsNull()) return UnicodeString();
  CArxCountedRef<MNode> node = exam->GetCurrentNode();
  // n counts every child, including those skipped below for having no question, so number,
  // staticnumber and stocknumber count them too.
  int32_t n = node.IsSet() ? node->CountChildren() : 0;

  MergeWriter writer(shell::PathString(), /*lineEndKind=*/2, /*indent=*/false);
  writer.SetIndent(true);
  writer.AddRecord(writer.Count(), UnicodeString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
  UnicodeString root("<orvanta");
  AddAttribute(root, "type", UnicodeString("x-tst-file"));
  AddAttribute(root, "datecreated", exam->GetCreationDate());
  AddAttribute(root, "datemodified", exam->GetModificationDate());
  AddAttribute(root, "orvantaversion", GetPluginVersion());
  AddAttribute(root, "pluginversion", UnicodeString("7.0"));
  root.Append(UnicodeString(">"));
  writer.AddRecord(writer.Count(), root);
  // The questions' start line goes here once the counts are known, so
  // that nothing a node name holds is taken for a count.
  int32_t questionsLine = writer.Count();

  int32_t preference2002 = 0;
  (void)exam->GetOptionValue(2002, &preference2002);
  // Only kind 6 reads requested; its results 5 and 6 fall to the default case below and are
  // counted in no kind.
  int requested = preference2002 != 0 ? 5 : 6;
  bool notOption2001 = !exam->GetOption2001();
  int32_t variants = 0, users = 0, mc = 0, tf = 0, sa = 0, totalPoints = 0;
  for (int32_t i = 1; i <= n; ++i) {
    CArxCountedRef<MNode> child = node->GetChild(i);
    if (child.IsNull()) continue;
    CArxCountedRef<MQuestion> question = child->GetQuestion();
    if (question.IsNull()) continue;
    if (question->GetVariantCount() > 1) ++variants;
    // Points of zero or below count as one, both in the element and in totalpoints: a question
    // stored with -3 points adds 1.
    int32_t points = question->GetPoints() <= 0 ? 1 : question->GetPoints();
    UnicodeString name = child->GetName();
    if (name.Contains(UnicodeString("USER"))) ++users;
    // With b false, kind 4 is counted in typetf; kind 5 goes to typemc when its alternate form
    // equals the negated option 2001, else to typesa.
    switch (ClassifyQuestion(question, requested, notOption2001, false)) {
      case 0:
        ++mc;
        break;
      case 2:
        ++sa;
        break;
      case 4:
        ++tf;
        break;
      default:
        break;
    }
    UnicodeString line("<question");
    AddAttribute(line, "index", i);
    AddIdentifiers(line, name);
    AddAttribute(line, "points", points);
    line.Append(UnicodeString("/>"));
    writer.AddRecord(writer.Count(), line);
    totalPoints += points;
  }
  writer.AddRecord(writer.Count(), UnicodeString("</questions>"));
  writer.AddRecord(writer.Count(), UnicodeString("</orvanta>"));

  UnicodeString questions("<questions");
  AddAttribute(questions, "number", n);
  AddAttribute(questions, "totalpoints", totalPoints);
  AddAttribute(questions, "staticnumber", n - variants);
  AddAttribute(questions, "variantnumber", variants);
  AddAttribute(questions, "stocknumber", n - users);
  AddAttribute(questions, "usernumber", users);
  AddAttribute(questions, "typemc", mc);
  AddAttribute(questions, "typetf", tf);
  AddAttribute(questions, "typesa", sa);
  AddAttribute(questions, "embedded", UnicodeString("yes"));
  questions.Append(UnicodeString(">"));
  writer.AddRecord(questionsLine, questions);
  return writer.GetText();
}

std::string SummaryUtf8(const UnicodeString& text) {
  // An empty text or a failed size query gives an empty string. The first call measures the UTF-8
  // bytes and the second fills them; passing the length rather than -1 keeps a terminating null
  // out of the result.
  int32_t length = text.Length();
  if (length == 0) return std::string();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.Chars(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.Chars(), length, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace npoveq::model
