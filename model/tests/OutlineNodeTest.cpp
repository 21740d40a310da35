// Tests of the outline nodes: children at their positions across several
// list leaves, parents kept and re-indexed, names, numbers, levels, depths
// and counts, walks over a store whose links loop, the records of sections
// and question nodes in every document format (written by the classes and
// laid out by the test-side writer), the conversion that takes the movable
// flag from the question, the store fields, locking, new nodes, and the
// question a node carries.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model/MDescriptorList.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MExamNode.h"
#include "model/MNode.h"
#include "model/MNodeArray.h"
#include "model/MQuestion.h"
#include "model/MResourceManager.h"
#include "model/MSectionNode.h"
#include "model/MStringResource.h"
#include "model/MStudyWizardOptions.h"
#include "store/ArxFailure.h"
#include "store/CArxDatabase.h"
#include "store/CArxPartList.h"
#include "store/CArxSelect.h"
#include "store/testing/MemoryStore.h"
#include "support/ExamDocument.h"
#include "support/ModelRecords.h"
#include "support/TestDocument.h"
#include "win32/LayerConfig.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using store::testing::MemoryFile;
using testing::ModelStoreWriter;
using testing::NodeFields;
using testing::RecordBytes;
using testing::TestDocument;
using testing::TypedEnvironment;
using NodeRef = CArxCountedRef<MNode>;

// Turns a UnicodeString into its system text, so that every name and title check below can compare
// plain std::string values.
std::string Text(const UnicodeString& text) { return text.SystemText(); }

// The document format ids that the record tests loop over. The tests expect ids from 0x4F560009 up
// to store the movable flag and flag2 of a question node: two more bytes in its record, and both
// flags read back. Older ids give no such bytes and the flags' defaults.
constexpr int32_t kFormats[] = {0x4F560001, 0x4F560003, 0x4F560005, 0x4F560008,
                                0x4F560009, 0x4F56000A, 0x4F56000B};

// A writable test document in memory with an exam; nodes are made through
// the exam and held by the test.
class OutlineNodeTest : public testing::ExamDocumentTest {
 protected:
  // Makes a section through the exam and gives it a title. The counted reference is kept in nodes
  // so the raw pointer returned stays held for the whole test. The node is not put under any
  // parent here.
  MNode* Section(const char* title) {
    NodeRef node = exam->NewSectionNode();
    node->SetTitle(UnicodeString(title));
    nodes.push_back(node);
    return node.Get();
  }
  // Makes a question node through the exam and names it. Passing nullptr gives a node without a
  // question: AQuestionNodeBindsItsQuestion finds its content empty and its content id 0.
  MNode* Question(const char* name) {
    NodeRef node = exam->NewQuestionNode(nullptr);
    node->SetName(UnicodeString(name));
    nodes.push_back(node);
    return node.Get();
  }
  // The names of the children in order.
  static std::vector<std::string> Names(MNode& node) {
    // Children are numbered from 1 to CountChildren inclusive, not from 0.
    std::vector<std::string> names;
    for (int i = 1; i <= node.CountChildren(); ++i) {
      NodeRef child = node.GetChild(i);
      // An empty child reference becomes "?", so a hole in the list shows up in the compared
      // vector rather than being dereferenced.
      names.push_back(child.IsSet() ? Text(child->GetName()) : "?");
    }
    return names;
  }
  // Looks up the exam's root node and holds it like the made nodes. After Reopen, this is how the
  // tests reach the tree read back from the store.
  MNode* Root() {
    NodeRef root = exam->GetRootNode();
    nodes.push_back(root);
    return root.Get();
  }
};

// ---- Children.

TEST_F(OutlineNodeTest, ChildrenTakeThePositionsTheyAreInsertedAt) {
  // Each row's insert acts on the list the earlier rows left, so every expected list grows by one.
  // Positions 0 and -3 go to the front, and 3 lands between "zero" and "first".
  MNode* root = Section("root");
  for (const char* name : {"a", "b", "c"}) root->AddChild(Question(name));
  struct Row {
    const char* name;
    int position;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"first", 1, {"first", "a", "b", "c"}},
      {"zero", 0, {"zero", "first", "a", "b", "c"}},
      {"negative", -3, {"negative", "zero", "first", "a", "b", "c"}},
      {"third", 3, {"negative", "zero", "third", "first", "a", "b", "c"}},
      // count + 1 appends as AddChild does, and so does anything beyond.
      {"appended", 8, {"negative", "zero", "third", "first", "a", "b", "c", "appended"}},
      {"beyond", 100, {"negative", "zero", "third", "first", "a", "b", "c", "appended", "beyond"}},
  };
  // The "appended" row uses 8: seven children are there by then, so 8 is count + 1. With nine
  // children, 100 also appends.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MNode* child = Question(row.name);
    root->InsertChild(child, row.position);
    EXPECT_EQ(Names(*root), row.expected);
    EXPECT_EQ(child->GetParent().Get(), root);
  }
  // With nine children, positions 0, -1, 10 and 11 all give an empty reference: only 1 to 9 are
  // valid.
  for (int position : {0, -1, 10, 11}) EXPECT_TRUE(root->GetChild(position).IsNull()) << position;
  EXPECT_EQ(root->IndexOfChild(root->GetChild(3).Get()), 3);
  // Taking out and putting back.
  NodeRef third = root->RemoveChild(3);
  // RemoveChild hands back the node and sets its parent id to 0.
  ASSERT_TRUE(third.IsSet());
  EXPECT_EQ(Text(third->GetName()), "third");
  EXPECT_EQ(third->GetParentID(), 0);
  // After the removal eight children remain, so 0 and 9 are both out of range and give empty
  // references.
  EXPECT_TRUE(root->RemoveChild(0).IsNull());
  EXPECT_TRUE(root->RemoveChild(9).IsNull());
  // RemoveChildNode answers -1 for a node that is no longer a child. For "a", fourth in negative,
  // zero, first, a, it answers 4.
  EXPECT_EQ(root->RemoveChildNode(third.Get()), -1);
  MNode* a = root->GetChild(4).Get();
  EXPECT_EQ(root->RemoveChildNode(a), 4);
  EXPECT_EQ(Names(*root),
            (std::vector<std::string>{"negative", "zero", "first", "b", "c", "appended", "beyond"}));
}

// Forty children are used so the list spans several leaves, and the insert and removal then work
// across leaf borders.
TEST_F(OutlineNodeTest, ChildrenOverSeveralListLeavesKeepTheirOrderThroughASave) {
  MNode* root = Section("root");
  exam->SetRootNode(root);
  std::vector<std::string> expected;
  for (int i = 1; i <= 40; ++i) {
    std::string name = "Question " + std::to_string(i);
    root->AddChild(Question(name.c_str()));
    expected.push_back(name);
  }
  MNode* late = Question("late");
  root->InsertChild(late, 34);
  // InsertChild is 1-based and the vector is 0-based, so position 34 is vector index 33, and
  // RemoveChild(2) erases index 1.
  expected.insert(expected.begin() + 33, "late");
  EXPECT_EQ(root->IndexOfChild(late), 34);
  ASSERT_TRUE(root->RemoveChild(2).IsSet());
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(Names(*root), expected);
  // The store is reopened read-only, so the order checked below comes from the saved lists and not
  // from the objects in memory.
  Reopen(/*writable=*/false);
  MNode* read = Root();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->CountChildren(), 40);
  EXPECT_EQ(Names(*read), expected);
  // Tracing the edits: Question 2 went and "late" sits before Question 34. Position 32 is
  // therefore Question 33, whose number comes from its name, and position 33 is "late".
  EXPECT_EQ(read->GetChild(32)->GetNumber(), 33);
  EXPECT_EQ(Text(read->GetChild(33)->GetName()), "late");
}

// A node may be listed under two parents, but only the first binding sets its parent and problem
// set.
TEST_F(OutlineNodeTest, AChildKeepsItsFirstParentAndProblemSet) {
  MNode* first = Section("first");
  MNode* second = Section("second");
  MNode* child = Question("child");
  // Both problem set ids are cleared first, so the binding is seen to copy 0 from the first parent
  // rather than keep a value of its own.
  first->SetProblemSetID(0);
  child->SetProblemSetID(0);
  first->AddChild(child);
  second->AddChild(child);
  EXPECT_EQ(child->GetParent().Get(), first);
  // The binding took the first parent's problem set: none.
  EXPECT_EQ(child->GetProblemSetID(), 0);
  // The second parent still lists the child at position 1, though the child does not name it as
  // its parent.
  EXPECT_EQ(second->IndexOfChild(child), 1);
  // Taken out of a node that is not its parent, it keeps its parent.
  second->RemoveChild(1);
  EXPECT_EQ(child->GetParent().Get(), first);
  first->RemoveChild(1);
  EXPECT_TRUE(child->GetParent().IsNull());
  // A node without parent is bound to the next node it joins.
  second->AddChild(child);
  EXPECT_EQ(child->GetParent().Get(), second);
  // The second section was made through the exam, so a fresh binding gives the child the exam's id
  // as its problem set.
  EXPECT_EQ(child->GetProblemSetID(), exam->GetID());
}

// IndexOfChild answers -1 for a stranger, for null and for the node itself.
TEST_F(OutlineNodeTest, IndexOfANodeThatIsNoChildIsMinusOne) {
  MNode* root = Section("root");
  MNode* child = Question("child");
  MNode* stranger = Question("stranger");
  root->AddChild(child);
  EXPECT_EQ(root->IndexOfChild(stranger), -1);
  EXPECT_EQ(root->IndexOfChild(nullptr), -1);
  EXPECT_EQ(root->IndexOfChild(root), -1);
  // A node of another document with the same id is a stranger too.
  MemoryFile otherFile;
  TestDocument other(otherFile, /*writable=*/true);
  NodeRef heldForeign;
  // Nodes are made in the other document until one's id reaches the child's id, at most ten times.
  // The assertion then checks that the id matches exactly, so the -1 below shows that matching
  // goes beyond the id.
  for (int i = 0; i < 10 && (heldForeign.IsNull() || heldForeign->GetID() < child->GetID()); ++i) {
    auto* made = new MExamNode();
    heldForeign = NodeRef(made);
    other.document->AddObject(made);
  }
  ASSERT_EQ(heldForeign->GetID(), child->GetID());
  EXPECT_EQ(root->IndexOfChild(heldForeign.Get()), -1);
  // Neighbours at the ends and of strangers are empty.
  EXPECT_TRUE(root->PreviousChild(child).IsNull());
  EXPECT_TRUE(root->NextChild(child).IsNull());
  EXPECT_TRUE(root->NextChild(stranger).IsNull());
  EXPECT_TRUE(root->PreviousChild(stranger).IsNull());
  heldForeign.Release();
}

// Adding a node under itself or under its own descendant is refused with kArxBadArgument, which
// ArxCatch reports. A node from another document is refused the same way.
TEST_F(OutlineNodeTest, ChildrenCannotMakeALoopOrComeFromAnotherDocument) {
  MNode* root = Section("root");
  MNode* section = Section("section");
  root->AddChild(section);
  EXPECT_EQ(store::ArxCatch([&] { root->AddChild(root); }), store::kArxBadArgument);
  EXPECT_EQ(store::ArxCatch([&] { section->AddChild(root); }), store::kArxBadArgument);
  EXPECT_EQ(store::ArxCatch([&] { section->InsertChild(root, 1); }), store::kArxBadArgument);
  MemoryFile otherFile;
  TestDocument other(otherFile, /*writable=*/true);
  auto* foreign = new MExamNode();
  NodeRef heldForeign(foreign);
  other.document->AddObject(foreign);
  EXPECT_EQ(store::ArxCatch([&] { root->AddChild(foreign); }), store::kArxBadArgument);
  // The refused calls leave the list as it was: only "section" remains.
  EXPECT_EQ(root->CountChildren(), 1);
  heldForeign.Release();
}

// New nodes copy the kind of their model. Question nodes show up in Names as "USER", and sections
// are titled "New section".
TEST_F(OutlineNodeTest, NewNodesGoBeforeOrAfterTheirModel) {
  MNode* root = Section("root");
  MNode* a = Question("a");
  MNode* b = Question("b");
  root->AddChild(a);
  root->AddChild(b);
  NodeRef after = root->InsertNewAfter(a);
  ASSERT_TRUE(after.IsSet());
  EXPECT_EQ(Names(*root), (std::vector<std::string>{"a", "USER", "b"}));
  NodeRef before = root->InsertNewBefore(a);
  EXPECT_EQ(Names(*root), (std::vector<std::string>{"USER", "a", "USER", "b"}));
  EXPECT_NE(before->GetID(), 0);
  EXPECT_EQ(before->GetParent().Get(), root);
  MNode* sub = Section("sub");
  root->AddChild(sub);
  NodeRef like = root->InsertNewAfter(sub);
  EXPECT_EQ(like->GetClassID(), kSectionNodeClass);
  EXPECT_EQ(Text(like->GetTitle()), "New section");
  // The list is USER, a, USER, b, sub, and "like" follows sub, so it is at 6.
  EXPECT_EQ(root->IndexOfChild(like.Get()), 6);
  // Places by mode; an unknown mode appends.
  struct Row {
    int mode;
    const char* name;
    int position;
  };
  // The rows act in turn, so each expected position counts the earlier rows. "a" starts at 2, so
  // m0 takes 2 and m1 lands after "a" at 4. m2 goes first, and m3 goes last at 10 because nine
  // children precede it. The unknown mode 7 appends at 11.
  const Row rows[] = {{kBeforeReference, "m0", 2},
                      {kAfterReference, "m1", 4},
                      {kFirst, "m2", 1},
                      {kLast, "m3", 10},
                      {7, "m7", 11}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MNode* child = Question(row.name);
    root->AddChildContent(child, row.mode, a);
    EXPECT_EQ(root->IndexOfChild(child), row.position);
  }
}

TEST_F(OutlineNodeTest, ANodeInNoDatabaseCannotTakeChildren) {
  // A section from MNode::NewSection belongs to no database.
  NodeRef loose = MNode::NewSection();
  MNode* child = Question("child");
  // The unary plus turns each captureless lambda into a plain function pointer, so the braced list
  // has one element type for the range loop.
  for (auto operation : {+[](MNode&node, MNode*other) { node.AddChild(other); },
                         +[](MNode&node, MNode*other) { node.InsertChild(other, 1); },
                         +[](MNode&node, MNode*other) { (void)node.InsertNewAfter(other); },
                         +[](MNode&node, MNode*other) { (void)node.InsertNewBefore(other); },
                         +[](MNode&node, MNode*other) { (void)node.CopyContentFrom(other); }}) {
    // Every operation that would place a child fails with kArxOutOfMemory, and the count stays 0.
    EXPECT_EQ(store::ArxCatch([&] { operation(*loose, child); }), store::kArxOutOfMemory);
  }
  EXPECT_EQ(loose->CountChildren(), 0);
}

// ---- Names, numbers, levels and counts.

TEST_F(OutlineNodeTest, NumbersAreTheLastWordOfTheName) {
  // The number text is the name's last word, cut at "." or "-" as the rows show ("3.2" gives "3",
  // "x-1" gives "x"). A trailing space leaves it empty. GetNumber parses that text: "0042" gives
  // 42, while empty text or text with a non-digit gives 1.
  struct Row {
    const char* name;
    const char* text;
    int32_t number;
  };
  const Row rows[] = {
      {"Question 12", "12", 12}, {"Question 12b", "12b", 1}, {"Question", "", 1}, {"", "", 1},
      {"A B 7", "7", 7},         {"Item 3.2", "3", 3},       {"Item 12 ", "", 1}, {"Q 0042", "0042", 42},
      {"Q x-1", "x", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MNode* node = Question(row.name);
    EXPECT_EQ(Text(node->GetNumberText()), row.text);
    EXPECT_EQ(node->GetNumber(), row.number);
  }
}

// Tree: root holds one and two. One holds q1 and q2, two holds inner, and inner holds q3 to q5.
TEST_F(OutlineNodeTest, LevelsDepthsAndQuestionCounts) {
  MNode* root = Section("root");
  MNode* sections[2] = {Section("one"), Section("two")};
  MNode* inner = Section("inner");
  for (MNode* section : sections) root->AddChild(section);
  sections[1]->AddChild(inner);
  for (const char* name : {"q1", "q2"}) sections[0]->AddChild(Question(name));
  for (const char* name : {"q3", "q4", "q5"}) inner->AddChild(Question(name));
  // A section's level counts sections from the top: root 1, two 2, inner 3.
  EXPECT_EQ(root->GetLevel(), 1);
  EXPECT_EQ(sections[1]->GetLevel(), 2);
  EXPECT_EQ(inner->GetLevel(), 3);
  // Question nodes are at level 1 wherever they hang.
  EXPECT_EQ(inner->GetChild(1)->GetLevel(), 1);
  // Depth follows the first child.
  EXPECT_EQ(root->GetDepth(), 2);
  EXPECT_EQ(sections[1]->GetDepth(), 2);
  EXPECT_EQ(inner->GetDepth(), 1);
  EXPECT_EQ(inner->GetChild(1)->GetDepth(), 0);
  EXPECT_EQ(Section("empty")->GetDepth(), 0);
  // The count adds up every question node below: 2 + 3 = 5 for root. A question node counts itself
  // as 1.
  EXPECT_EQ(root->CountQuestions(), 5);
  EXPECT_EQ(inner->CountQuestions(), 3);
  EXPECT_EQ(Section("none")->CountQuestions(), 0);
  EXPECT_EQ(inner->GetChild(1)->CountQuestions(), 1);
  // A first child that is a leaf counts the children, whatever they are.
  sections[0]->AddChild(Section("not a question"));
  // The first child of "one" is a question node, so all three of its children are counted, the new
  // section included.
  EXPECT_EQ(sections[0]->CountQuestions(), 3);
  // The nodes are collected in tree order, q1 first and q5 last. At is 0-based, so At(5) is past
  // the end and empty.
  MNodeArray collected;
  root->CollectQuestionNodes(collected);
  ASSERT_EQ(collected.Count(), 5);
  EXPECT_EQ(Text(collected.At(0)->GetName()), "q1");
  EXPECT_EQ(Text(collected.At(4)->GetName()), "q5");
  EXPECT_TRUE(collected.At(5).IsNull());
}

class NamedDocumentTest : public ::testing::Test {
 protected:
  // The layer is reset first. Each test then gets its own empty temporary directory, named by
  // process id and test name, as both the path root and the temp directory, so a real document
  // file can be created there.
  void SetUp() override {
    win32::testing::ResetLayer();
    root = std::filesystem::temp_directory_path() /
           ("outline-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    win32::PathConfig config;
    config.root = root.string();
    config.tempDirectory = root.string();
    win32::SetPathConfig(config);
  }
  // The directory is removed again after each test.
  void TearDown() override { std::filesystem::remove_all(root); }

  TypedEnvironment environment;
  std::filesystem::path root;
};

TEST_F(NamedDocumentTest, SectionsAreNamedFromTheDocumentAndTheirPlace) {
  // The document's base name comes from this path. The name checks below expect "algebra".
  CArxCountedRef<MDocumentFile> document(new MTestDocumentFile(shell::PathString("C:\\algebra.tst")));
  ASSERT_TRUE(document->CreateFile());
  ASSERT_TRUE(document->Open(/*writable=*/true));
  auto* made = new MExam();
  CArxCountedRef<MProblemSet> exam(made);
  document->AddObject(made);
  std::vector<NodeRef> nodes;
  auto section = [&](MNode* parent) {
    nodes.push_back(exam->NewSectionNode());
    if (parent) parent->AddChild(nodes.back().Get());
    return nodes.back().Get();
  };
  // root has two children. The second of them holds three sections, of which "third" is the last,
  // and "deepest" is the first child of "third".
  MNode* root = section(nullptr);
  section(root);
  MNode* second = section(root);
  MNode* third = nullptr;
  for (int i = 0; i < 3; ++i) third = section(second);
  MNode* deepest = section(third);
  // The root takes the base name alone. Each section below adds its position to a dotted path:
  // second is 2, third is 2.3, and deepest, its first child, is 2.3.1.
  EXPECT_EQ(Text(root->GetName()), "algebra");
  EXPECT_EQ(Text(second->GetName()), "algebra 2");
  EXPECT_EQ(Text(third->GetName()), "algebra 2.3");
  EXPECT_EQ(Text(deepest->GetName()), "algebra 2.3.1");
  // The number text of "algebra 2.3" is "2": the last word is cut at the dot, as in
  // NumbersAreTheLastWordOfTheName.
  EXPECT_EQ(Text(third->GetNumberText()), "2");
  EXPECT_EQ(Text(third->GetDisplayName()), "algebra 2.3");
  // A root without problem set has no name; its title stands in.
  NodeRef loose = MNode::NewSection();
  loose->SetTitle(UnicodeString("Loose"));
  EXPECT_EQ(Text(loose->GetName()), "");
  EXPECT_EQ(Text(loose->GetDisplayName()), "Loose");
  EXPECT_EQ(Text(loose->GetLocationText()), "Unkown location");
  // Every node, the loose section and the exam reference are released before the document is
  // closed.
  nodes.clear();
  loose.Release();
  exam.Release();
  document->Close();
}

// An exam whose document name is longer than any fixed buffer would hold.
class LongNamedExam : public MExam {
 public:
  UnicodeString GetBaseName() override { return UnicodeString(std::string(300, 'n').c_str()); }
};

// The whole base name is expected in each name, with " 1" and " 1.1" after it, so nothing may be
// cut off.
TEST_F(OutlineNodeTest, LongSectionNamesAreComposedWhole) {
  auto* made = new LongNamedExam();
  CArxCountedRef<MProblemSet> named(made);
  open->document->AddObject(made);
  NodeRef root = named->NewSectionNode();
  NodeRef child = named->NewSectionNode();
  NodeRef grandchild = named->NewSectionNode();
  root->AddChild(child.Get());
  child->AddChild(grandchild.Get());
  EXPECT_EQ(Text(child->GetName()), std::string(300, 'n') + " 1");
  EXPECT_EQ(Text(grandchild->GetName()), std::string(300, 'n') + " 1.1");
}

// ---- A store whose links loop.

// Sections 2 and 3 are each other's parent and child, 4 is its own, and 5
// holds section 7 twice, which holds question node 8.
std::vector<uint8_t> WriteLoopingStore() {
  // The store bytes are laid out directly by the test-side writer, so they can hold links the
  // classes would refuse to make.
  ModelStoreWriter writer(kCurrentFormatID);
  // Places an id list record and returns part-list fields whose count and root mark point at it.
  auto listOf = [&](std::vector<int32_t> ids) {
    testing::PartListFields parts;
    parts.count = static_cast<int32_t>(ids.size());
    parts.rootMark = writer.PlaceRecord(testing::IdListRecord(ids));
    return parts;
  };
  NodeFields two, three, four, five, seven, eight;
  two.parts = listOf({3});
  two.parent = 3;
  three.parts = listOf({2});
  three.parent = 2;
  four.parts = listOf({4});
  four.parent = 4;
  // Section 5 lists 7 twice. Sections 5 and 7 and node 8 keep the writer's default parent.
  five.parts = listOf({7, 7});
  seven.parts = listOf({8});
  writer.Add(kSectionNodeClass, 2, testing::SectionRecord(two));
  writer.Add(kSectionNodeClass, 3, testing::SectionRecord(three));
  writer.Add(kSectionNodeClass, 4, testing::SectionRecord(four));
  writer.Add(kSectionNodeClass, 5, testing::SectionRecord(five));
  writer.Add(kSectionNodeClass, 7, testing::SectionRecord(seven));
  writer.Add(kExamNodeClass, 8, testing::ExamNodeRecord(kCurrentFormatID, eight));
  return writer.Finish();
}

// Each walk over the looping sections 2, 3 and 4 must end with kArxFileFailed and the read-failed
// message instead of recursing without end.
TEST(OutlineLoopTest, WalksOverLinksThatLoopFailInsteadOfRunningAway) {
  TypedEnvironment environment;
  MemoryFile file;
  file.bytes = WriteLoopingStore();
  TestDocument open(file);
  ASSERT_TRUE(open.opened);
  // Looks nodes up by id in the opened store as MNode, whatever their subclass.
  auto node = [&](int32_t id) { return testing::FindByID(*open.Database(), id, kNodeClass, &MNode::From); };
  struct Walk {
    const char* name;
    void (*run)(MNode&);
  };
  const Walk walks[] = {
      {"level", [](MNode& n) { (void)n.GetLevel(); }},
      {"depth", [](MNode& n) { (void)n.GetDepth(); }},
      {"count", [](MNode& n) { (void)n.CountQuestions(); }},
      {"name", [](MNode& n) { (void)n.GetName(); }},
      {"collect",
       [](MNode& n) {
         MNodeArray nodes;
         n.CollectQuestionNodes(nodes);
       }},
  };
  for (int32_t id : {2, 3, 4}) {
    NodeRef looping = node(id);
    ASSERT_TRUE(looping.IsSet()) << id;
    for (const Walk& walk : walks) {
      SCOPED_TRACE(::testing::Message() << "node " << id << ", " << walk.name);
      // The message is checked after every walk, so each walk must set it itself.
      EXPECT_EQ(store::ArxCatch([&] { walk.run(*looping); }), store::kArxFileFailed);
      EXPECT_STREQ(store::ArxLastFailureMessage(), store::kArxReadFailedMessage);
    }
  }
  // A list that holds a section twice is counted once at most.
  NodeRef shared = node(5);
  // The count over 5 meets section 7 a second time and fails, as the loops do.
  EXPECT_EQ(store::ArxCatch([&] { (void)shared->CountQuestions(); }), store::kArxFileFailed);
  // Walks that end are unaffected by the failures before them.
  NodeRef seven = node(7);
  // Section 7's walks end normally: one question node below it, depth 1, and level 1.
  EXPECT_EQ(seven->CountQuestions(), 1);
  EXPECT_EQ(seven->GetDepth(), 1);
  EXPECT_EQ(seven->GetLevel(), 1);
  MNodeArray collected;
  seven->CollectQuestionNodes(collected);
  EXPECT_EQ(collected.Count(), 1);
}

// ---- Records.

TEST_F(OutlineNodeTest, RecordLengthsFollowTheFormat) {
  for (int32_t id : kFormats) {
    SCOPED_TRACE(::testing::Message() << std::hex << id);
    // Each format is looked up from the environment by its id, and the record lengths are then
    // asked for under it.
    const store::CArxFormat* format = environment.GetFormat(nullptr, false, 1024, id);
    // Header 6, part list 20, the two links 8.
    EXPECT_EQ(MSectionNode().GetFileLength(format), 6 + 20 + 8 + 8);
    EXPECT_EQ(MExamNode().GetFileLength(format), 6 + 20 + 8 + 4 + 8 + (id >= 0x4F560009 ? 2 : 0));
  }
}

// For each format the store is emptied and newFileType is set before opening, so the document is
// created fresh in that format.
TEST_F(OutlineNodeTest, TheTreeComesBackFromTheFileInEveryFormat) {
  for (int32_t format : kFormats) {
    SCOPED_TRACE(::testing::Message() << std::hex << format);
    CloseDocument();
    file.bytes.clear();
    environment.newFileType = format;
    OpenDocument(/*writable=*/true);
    MNode* root = Section("Chapter");
    exam->SetRootNode(root);
    MNode* part = Section("Part");
    root->AddChild(part);
    root->AddChild(Section("Other"));
    // The lock and the closed state are set here only to show further down that neither comes back
    // from the file.
    part->Lock();
    for (const char* name : {"Question 1", "Question 2b"}) part->AddChild(Question(name));
    MNode* second = part->GetChild(2).Get();
    // The second question node is set to not movable with flag2 on. Only formats that store the
    // flags give these values back.
    second->SetMovable(false);
    second->SetFlag2(true);
    part->SetOpen(false);
    // The names are taken before the save. "Other" is the root's second child, so its name is the
    // root's name plus " 2".
    std::vector<std::string> before = {Text(root->GetName()), Text(part->GetName()),
                                       Text(root->GetChild(2)->GetName())};
    EXPECT_EQ(before[2], before[0] + " 2");
    Reopen(/*writable=*/false);
    EXPECT_EQ(open->Database()->GetFileType(), format);
    MNode* read = Root();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Text(read->GetTitle()), "Chapter");
    // The root read back must point to the same exam object that the test holds.
    EXPECT_EQ(read->GetProblemSet().Get(), exam.Get());
    NodeRef readPart = read->GetChild(1);
    EXPECT_EQ(Text(readPart->GetTitle()), "Part");
    EXPECT_EQ((std::vector<std::string>{Text(read->GetName()), Text(readPart->GetName()),
                                        Text(read->GetChild(2)->GetName())}),
              before);
    EXPECT_EQ(readPart->GetParent().Get(), read);
    EXPECT_EQ(read->GetDepth(), 2);
    EXPECT_EQ(read->CountQuestions(), 2);
    // Neither the open nor the lock flag is stored.
    EXPECT_TRUE(readPart->IsOpen());
    EXPECT_FALSE(readPart->GetLockFlag());
    EXPECT_EQ(Names(*readPart), (std::vector<std::string>{"Question 1", "Question 2b"}));
    NodeRef readSecond = readPart->GetChild(2);
    // "Question 2b" has the number text "2b" and therefore the number 1.
    EXPECT_EQ(readSecond->GetNumber(), 1);
    EXPECT_EQ(Text(readSecond->GetNumberText()), "2b");
    // Older formats do not store the flags, so the read node has the defaults: movable, and flag2
    // off.
    bool flagsStored = format >= 0x4F560009;
    EXPECT_EQ(readSecond->IsMovable(), !flagsStored);
    EXPECT_EQ(readSecond->GetFlag2(), flagsStored);
    EXPECT_TRUE(readPart->GetChild(1)->IsMovable());
  }
}

// The store is saved, and the record at each node's mark is compared with the test-side layout for
// that format.
TEST_F(OutlineNodeTest, RecordsAreWrittenAsTheirLayoutsGive) {
  for (int32_t format : {0x4F560008, 0x4F56000B}) {
    SCOPED_TRACE(::testing::Message() << std::hex << format);
    CloseDocument();
    file.bytes.clear();
    environment.newFileType = format;
    OpenDocument(/*writable=*/true);
    // Empty names and titles keep both records free of text references.
    MNode* root = Section("");
    MNode* child = Question("");
    root->AddChild(child);
    child->SetFlag2(true);
    ASSERT_TRUE(open->document->SaveDocument());
    int32_t rootMark = root->GetMark();
    int32_t childMark = child->GetMark();
    // The child's list is empty; the root's holds the child in a leaf whose
    // mark only the store knows.
    NodeFields childFields;
    childFields.parent = root->GetID();
    childFields.problemSet = exam->GetID();
    childFields.flag2 = true;
    // Compared up to the end of the record's extent: the rest of it stays
    // zero.
    auto expectRecordAt = [&](int32_t mark, const RecordBytes& layout) {
      // The first two bytes of both records are left out. The expected bytes are padded with zeros
      // up to the next multiple of 8: a 42-byte layout becomes 48, and 46 bytes are compared after
      // the first two.
      std::vector<uint8_t> expected(layout.Bytes().begin() + 2, layout.Bytes().end());
      expected.resize(((layout.Size() + 7) & ~size_t{7}) - 2, 0);
      std::vector<uint8_t> written = testing::RecordAt(file.bytes, mark, expected.size() + 2);
      ASSERT_EQ(written.size(), expected.size() + 2);
      EXPECT_EQ(std::vector<uint8_t>(written.begin() + 2, written.end()), expected);
    };
    expectRecordAt(childMark, testing::ExamNodeRecord(format, childFields));
    NodeFields rootFields;
    rootFields.parts.count = 1;
    // The root's child list sits in a leaf that only the store places, so its mark is read from
    // the live node instead of being predicted.
    rootFields.parts.rootMark = root->GetParts().GetRootMark();
    rootFields.problemSet = exam->GetID();
    expectRecordAt(rootMark, testing::SectionRecord(rootFields));
  }
}

// A store of the format with an exam (1), a section (2) holding question
// nodes 3 and 4, whose questions 5 and 6 carry the node flags given.
std::vector<uint8_t> WriteQuestionStore(int32_t format, bool flag5, bool flag6) {
  // Exam 1, section 2 titled "Unit" with list {3, 4}, question nodes 3 and 4 under it, and
  // questions 5 and 6.
  ModelStoreWriter writer(format);
  testing::ProblemSetFields p;
  testing::ExamFields e;
  p.references[9] = 2;
  writer.Add(kExamClass, 1, testing::ExamRecord(format, p, e));
  NodeFields section;
  section.parts.count = 2;
  section.parts.rootMark = writer.PlaceRecord(testing::IdListRecord({3, 4}));
  section.problemSet = 1;
  section.title = writer.PlaceText(u"Unit");
  writer.Add(kSectionNodeClass, 2, testing::SectionRecord(section));
  const bool flags[2] = {flag5, flag6};
  for (int i = 0; i < 2; ++i) {
    NodeFields node;
    node.parent = 2;
    node.problemSet = 1;
    node.question = 5 + i;
    node.name = writer.PlaceText(i == 0 ? u"Question 1" : u"Question 2");
    // Both flags stored as the opposite of what the question carries.
    node.movable = !flags[i];
    node.flag2 = true;
    writer.Add(kExamNodeClass, 3 + i, testing::ExamNodeRecord(format, node));
    testing::QuestionFields q;
    q.nodeFlag = flags[i];
    // Question 5 gets difficulty 7 and question 6 gets 8. Both carry the "SR:topic" descriptor.
    q.difficulty = 7 + i;
    q.descriptors[4] = writer.PlaceText(u"SR:topic");
    writer.Add(kQuestionClass, 5 + i, testing::QuestionRecord(format, q));
  }
  return writer.Finish();
}

// Formats before 0x4F560009 take the movable flag from the question. Later ones keep the node's
// own stored flag.
TEST_F(OutlineNodeTest, ConvertingAnOlderFileTakesTheMovableFlagFromTheQuestion) {
  struct Row {
    int32_t format;
    bool fromQuestion;  // else the node's own stored flag
  };
  for (Row row :
       {Row{0x4F560005, true}, Row{0x4F560008, true}, Row{0x4F560009, false}, Row{0x4F56000B, false}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.format);
    CloseDocument();
    // Question 5's flag is true and question 6's is false.
    file.bytes = WriteQuestionStore(row.format, /*flag5=*/true, /*flag6=*/false);
    {
      // Read without converting, the older node keeps its default.
      OpenDocument(/*writable=*/false);
      NodeRef node = Root()->GetChild(1);
      // Read without converting, an older node stays movable by default, and a newer node gives
      // its stored false.
      EXPECT_EQ(node->IsMovable(), row.fromQuestion ? true : false);
      CloseDocument();
    }
    // Opening writable converts the store to the current format, as the file type check shows.
    OpenDocument(/*writable=*/true);
    EXPECT_EQ(open->Database()->GetFileType(), kCurrentFormatID);
    Reopen(/*writable=*/false);
    MNode* root = Root();
    ASSERT_NE(root, nullptr);
    NodeRef first = root->GetChild(1);
    NodeRef second = root->GetChild(2);
    ASSERT_TRUE(first.IsSet() && second.IsSet());
    // Node flag true (question 5) and false (question 6); the nodes stored
    // the opposite where they could.
    EXPECT_EQ(first->IsMovable(), row.fromQuestion ? true : false);
    EXPECT_EQ(second->IsMovable(), row.fromQuestion ? false : true);
    EXPECT_EQ(first->GetFlag2(), !row.fromQuestion);
    EXPECT_EQ(Text(first->GetName()), "Question 1");
    // The questions came through the conversion whole.
    CArxCountedRef<MQuestion> question = second->GetQuestion();
    ASSERT_TRUE(question.IsSet());
    // Difficulty 8 shows that question 6 came through the conversion with its own fields and still
    // belongs to the second node.
    EXPECT_EQ(question->GetDifficulty(), 8);
    EXPECT_EQ(Text(question->GetTopic()), "SR:topic");
    EXPECT_EQ(question->GetOwnerNode().Get(), second.Get());
  }
}

// ---- Store fields.

TEST_F(OutlineNodeTest, StoreFieldsAnswerTheNodesValues) {
  MNode* root = Section("Title");
  MNode* child = Question("Question 4");
  root->AddChild(child);
  root->AddChild(Question("Question 5"));
  int32_t id = 0;
  // The parent field gives the parent's id, and the child count field gives 2 as a short.
  EXPECT_TRUE(child->GetField(kNodeParentField, store::kArxTypeLong, &id));
  EXPECT_EQ(id, root->GetID());
  int16_t count = 0;
  EXPECT_TRUE(root->GetField(kNodeChildCountField, store::kArxTypeShort, &count));
  EXPECT_EQ(count, 2);
  int16_t kind = 0;
  for (MNode* node : {root, child}) {
    EXPECT_TRUE(node->GetField(kNodeKindField, store::kArxTypeShort, &kind));
    // The kind field gives the same value, 35, for a section and for a question node.
    EXPECT_EQ(kind, 35);
  }
  const char* name = nullptr;
  EXPECT_TRUE(child->GetField(kNodeNameField, store::kArxTypeStringPointer, &name));
  EXPECT_STREQ(name, "Question 4");
  char buffer[32] = {};
  // With a buffer length of 8, text is cut to seven characters plus the terminator.
  EXPECT_TRUE(child->GetField(kNodeNameField, store::kArxTypeText, buffer, 8));
  EXPECT_STREQ(buffer, "Questio");
  const void* self = nullptr;
  EXPECT_TRUE(child->GetField(kNodeThisField, store::kArxTypePointer, &self));
  EXPECT_EQ(self, static_cast<const void*>(child));
  // The title, as text and as a handle's data; set from either.
  EXPECT_TRUE(root->GetField(kNodeTitleField, store::kArxTypeStringPointer, &name));
  EXPECT_STREQ(name, "Title");
  UnicodeString copy;
  EXPECT_TRUE(root->GetField(kNodeTitleField, store::kArxTypeBlob, &copy));
  EXPECT_EQ(Text(copy), "Title");
  // The assignment sets name and passes its address, so SetField reads a pointer to the string
  // pointer, just as GetField writes one.
  EXPECT_TRUE(root->SetField(kNodeTitleField, store::kArxTypeStringPointer, &(name = "Renamed")));
  EXPECT_EQ(Text(root->GetTitle()), "Renamed");
  UnicodeString handle("From a handle");
  EXPECT_TRUE(root->SetField(kNodeTitleField, store::kArxTypeBlob, static_cast<store::CArxHandle*>(&handle)));
  EXPECT_EQ(Text(root->GetTitle()), "From a handle");
  // The child iterator is the caller's.
  store::CArxPartIterator* iterator = nullptr;
  // The iterator is newly made for the caller, who deletes it. Asking for it as a long raises
  // kArxNoHeader.
  EXPECT_TRUE(root->GetField(kNodeChildIteratorField, store::kArxTypePointer, &iterator));
  ASSERT_NE(iterator, nullptr);
  EXPECT_EQ(iterator->Current(), static_cast<store::CArxPersist*>(child));
  delete iterator;
  EXPECT_EQ(store::ArxCatch([&] { root->GetField(kNodeChildIteratorField, store::kArxTypeLong, &id); }),
            store::kArxNoHeader);
  // Question fields go to the question; without one, nowhere.
  int32_t difficulty = -1;
  // Question fields are forwarded to the node's question. Without a question the call answers
  // false. A new question's difficulty reads 0.
  EXPECT_FALSE(child->GetField(kQuestionDifficultyField, store::kArxTypeLong, &difficulty));
  auto* question = new MQuestion();
  CArxCountedRef<MQuestion> heldQuestion(question);
  open->document->AddObject(question);
  child->SetQuestion(question);
  EXPECT_TRUE(child->GetField(kQuestionDifficultyField, store::kArxTypeLong, &difficulty));
  EXPECT_EQ(difficulty, 0);
  EXPECT_FALSE(root->GetField(kQuestionKindField, store::kArxTypeLong, &difficulty));
  // The root has no question and the tag is unknown, so both calls answer false without raising.
  EXPECT_FALSE(root->GetField(store::ArxTag("none"), store::kArxTypeLong, &difficulty));
}

// ---- The parent index.

// The ids of the nodes the parent index holds under the parent.
std::vector<int32_t> ChildrenByIndex(store::CArxDatabase& database, int32_t parent) {
  // Asks the database's parent index for every object, subclasses included, whose parent field
  // equals the id. The references found are dropped, and the ids are sorted so the comparison does
  // not depend on the index's order.
  store::CArxLongSelect select(kNodeParentField, parent);
  std::vector<store::CArxPersist*> found;
  database.FindObject(kNodeClass, &select, /*subclasses=*/true, &found);
  std::vector<int32_t> ids;
  for (store::CArxPersist* object : found) {
    ids.push_back(object->GetID());
    object->RemoveReference();
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST_F(OutlineNodeTest, TheParentIndexFollowsEveryChangeOfParent) {
  int32_t firstID = 0, secondID = 0, movedID = 0;
  // More children than one list leaf holds: the list's tree has inner nodes.
  std::vector<std::string> names;
  {
    MNode* first = Section("first");
    MNode* second = Section("second");
    exam->SetRootNode(first);
    MNode* moved = Section("moved");
    first->AddChild(moved);
    // Forty children under "moved" are enough to give its list inner nodes.
    for (int i = 1; i <= 40; ++i) {
      names.push_back("child " + std::to_string(i));
      moved->AddChild(Question(names.back().c_str()));
    }
    firstID = first->GetID();
    secondID = second->GetID();
    movedID = moved->GetID();
  }
  EXPECT_EQ(ChildrenByIndex(*open->Database(), firstID), (std::vector<int32_t>{movedID}));
  // Read again, so the list's tree is in the file only.
  Reopen(/*writable=*/true);
  auto load = [&](int32_t id) {
    NodeRef node = testing::FindByID(*open->Database(), id, kNodeClass, &MNode::From);
    nodes.push_back(node);
    return node.Get();
  };
  MNode* first = load(firstID);
  MNode* second = load(secondID);
  MNode* moved = load(movedID);
  ASSERT_TRUE(first && second && moved);
  // Removing the child clears its parent, so adding it to "second" binds it there. The index must
  // then move it from first to second.
  first->RemoveChild(1);
  second->AddChild(moved);
  EXPECT_TRUE(ChildrenByIndex(*open->Database(), firstID).empty());
  EXPECT_EQ(ChildrenByIndex(*open->Database(), secondID), (std::vector<int32_t>{movedID}));
  Reopen(/*writable=*/true);
  // A second reopen checks that the index change was saved.
  EXPECT_EQ(ChildrenByIndex(*open->Database(), secondID), (std::vector<int32_t>{movedID}));
  // Its own children stayed where they were through the re-indexing.
  MNode* read = load(movedID);
  ASSERT_NE(read, nullptr);
  // The forty children come back in their order, and the node's parent id is second's.
  EXPECT_EQ(Names(*read), names);
  EXPECT_EQ(read->GetParentID(), secondID);
}

// ---- Locking, places and the question.

TEST_F(OutlineNodeTest, ANodeIsLockedByItsFlagOrADocumentThatCannotBeWritten) {
  // Lock and Unlock turn IsLocked on and off through the node's flag.
  MNode* root = Section("root");
  exam->SetRootNode(root);
  EXPECT_FALSE(root->IsLocked());
  root->Lock();
  EXPECT_TRUE(root->IsLocked());
  root->Unlock();
  EXPECT_FALSE(root->IsLocked());
  // Without a problem set only the flag counts.
  NodeRef loose = MNode::NewQuestionNode();
  EXPECT_FALSE(loose->IsLocked());
  // Reopened read-only, the root is locked although its flag was never set.
  Reopen(/*writable=*/false);
  EXPECT_TRUE(Root()->IsLocked());
}

TEST_F(OutlineNodeTest, LocationsAndOuterObjectsComeFromTheProblemSet) {
  MNode* root = Section("Unit");
  MNode* child = Question("Question 9");
  root->AddChild(child);
  root->AddChild(Question("Question 10"));
  // A question node's location text is its position under its parent: "2" for the second child.
  EXPECT_EQ(Text(root->GetChild(2)->GetLocationText()), "2");
  EXPECT_EQ(Text(child->GetDisplayName()), "Question 9");
  // A child's outer object is its parent node. The root's is the exam, and both share the exam's
  // resource manager.
  EXPECT_EQ(child->GetOuterObject().Get(), static_cast<MObject*>(root));
  EXPECT_EQ(root->GetOuterObject().Get(), static_cast<MObject*>(exam.Get()));
  EXPECT_EQ(root->GetResourceManager().Get(), exam->GetResourceManager().Get());
}

TEST_F(OutlineNodeTest, AQuestionNodeBindsItsQuestion) {
  MNode* node = Question("Question 1");
  // Without a question, the content class is the node's own and the content id is 0.
  EXPECT_EQ(node->GetContentClassID(), kExamNodeClass);
  EXPECT_TRUE(node->GetContent().IsNull());
  EXPECT_EQ(node->GetContentID(), 0);
  auto* first = new MQuestion();
  CArxCountedRef<MQuestion> heldFirst(first);
  open->document->AddObject(first);
  // SetQuestion returns the question it replaces, empty the first time, and makes the node the
  // question's owner.
  EXPECT_TRUE(node->SetQuestion(first).IsNull());
  EXPECT_EQ(first->GetOwnerNode().Get(), node);
  EXPECT_EQ(node->GetContentID(), first->GetID());
  EXPECT_EQ(node->GetContentClassID(), kQuestionClass);
  EXPECT_EQ(first->GetResourceManager().Get(), node->GetResourceManager().Get());
  EXPECT_EQ(node->GetContent().Get(), static_cast<MObject*>(first));
  auto* second = new MQuestion();
  CArxCountedRef<MQuestion> heldSecond(second);
  open->document->AddObject(second);
  CArxCountedRef<MQuestion> old = node->SetQuestion(second);
  EXPECT_EQ(old.Get(), first);
  // The replaced question loses its owner, and the returned reference holds it until Release at
  // the end.
  EXPECT_TRUE(first->GetOwnerNode().IsNull());
  EXPECT_EQ(node->GetQuestion().Get(), second);
  // The link holds only the id between look-ups.
  uint16_t count = second->GetRefCount();
  node->UnloadContent();
  EXPECT_EQ(second->GetRefCount(), count);
  EXPECT_FALSE(node->HasClosedText());
  // Setting null clears the content id and the second question's owner.
  node->SetQuestion(nullptr);
  EXPECT_EQ(node->GetContentID(), 0);
  EXPECT_TRUE(second->GetOwnerNode().IsNull());
  old.Release();
}

TEST_F(OutlineNodeTest, WhatANodeMayTakeAsAChild) {
  MNode* root = Section("root");
  MNode* withQuestion = Question("q");
  MNode* withoutQuestion = Question("empty");
  auto* question = new MQuestion();
  CArxCountedRef<MQuestion> heldQuestion(question);
  open->document->AddObject(question);
  withQuestion->SetQuestion(question);
  // A section takes only a question node that has a question. A node without one, a section and
  // null are all refused.
  EXPECT_TRUE(root->CanAddChild(withQuestion));
  EXPECT_FALSE(root->CanAddChild(withoutQuestion));
  EXPECT_FALSE(root->CanAddChild(Section("section")));
  EXPECT_FALSE(root->CanAddChild(nullptr));
  // Only sections with at most one level below them take question nodes.
  MNode* sub = Section("sub");
  MNode* subsub = Section("subsub");
  root->AddChild(sub);
  sub->AddChild(subsub);
  // Once root holds sub, and sub holds subsub, root has two levels below it and refuses question
  // nodes, while sub, with one level, takes them.
  EXPECT_FALSE(root->CanAddChild(withQuestion));
  EXPECT_TRUE(sub->CanAddChild(withQuestion));
  // Question nodes take answer and note nodes, which are made at run time.
  EXPECT_FALSE(withQuestion->CanAddChild(withoutQuestion));
  EXPECT_FALSE(withQuestion->CanAddChild(root));
}

TEST_F(OutlineNodeTest, ACopyTakesTheListLinksAndStoredFields) {
  MNode* root = Section("root");
  MNode* node = Question("Question 3");
  root->AddChild(node);
  node->SetMovable(false);
  node->SetFlag2(true);
  auto* question = new MQuestion();
  CArxCountedRef<MQuestion> heldQuestion(question);
  open->document->AddObject(question);
  node->SetQuestion(question);
  // Clone returns the copy with a reference of its own. After NodeRef takes one, that reference is
  // dropped, leaving heldCopy as the holder.
  auto* copy = static_cast<MNode*>(node->Clone());
  NodeRef heldCopy(copy);
  copy->CArxPersist::RemoveReference();
  EXPECT_EQ(Text(copy->GetName()), "Question 3");
  EXPECT_FALSE(copy->IsMovable());
  EXPECT_TRUE(copy->GetFlag2());
  // The copy keeps the parent id and content id without being listed under the parent.
  EXPECT_EQ(copy->GetParentID(), root->GetID());
  EXPECT_EQ(copy->GetContentID(), question->GetID());
  auto* sectionCopy = static_cast<MNode*>(root->Clone());
  NodeRef heldSection(sectionCopy);
  sectionCopy->CArxPersist::RemoveReference();
  EXPECT_EQ(Text(sectionCopy->GetTitle()), "root");
  // The section copy keeps its title and its list, still counting one child.
  EXPECT_EQ(sectionCopy->CountChildren(), 1);
}

// ---- Fuzz seeds.

// A document the model writes itself: an outline of sections and question
// nodes with their questions, resources with their indexes, a descriptor
// list with a label, study-wizard options.
std::vector<uint8_t> WriteFullDocument() {
  // The block ends the TestDocument before file.bytes is returned.
  MemoryFile file;
  {
    TestDocument open(file, /*writable=*/true);
    auto* exam = new MExam();
    CArxCountedRef<MProblemSet> held(exam);
    open.document->AddObject(exam);
    NodeRef root = exam->NewSectionNode();
    exam->SetRootNode(root.Get());
    // Two sections under the root, each with three question nodes named "Question 1" to "Question
    // 3", each holding a new question.
    for (int s = 1; s <= 2; ++s) {
      NodeRef section = exam->NewSectionNode();
      root->AddChild(section.Get());
      for (int q = 1; q <= 3; ++q) {
        NodeRef node = exam->NewQuestionNode(nullptr);
        node->SetName(UnicodeString(("Question " + std::to_string(q)).c_str()));
        section->AddChild(node.Get());
        auto* question = new MQuestion();
        CArxCountedRef<MQuestion> heldQuestion(question);
        open.document->AddObject(question);
        node->SetQuestion(question);
      }
    }
    CArxCountedRef<MResourceManager> manager = exam->GetResourceManager();
    // A string resource made under "Topic" with the text "Algebra" puts a resource and its index
    // entries into the store.
    CArxCountedRef<MStringResource> value = manager->NewStringResource(UnicodeString("Topic"));
    value->SetText(UnicodeString("Algebra"));
    CArxCountedRef<MDescriptorList> list = exam->GetDescriptorList();
    (void)list->GetResource(1, /*create=*/true);
    open.document->AddObject(new MStudyWizardOptions());
    // The save must succeed, or the seed would hold an unsaved document.
    EXPECT_TRUE(open.document->SaveDocument());
  }
  return file.bytes;
}

TEST(OutlineSeedTest, WritesFuzzSeedsWhenAsked) {
  // Without the variable the test is skipped, so normal runs write no files.
  const char* directory = std::getenv("NPOVEQ_DOCUMENT_SEEDS");
  if (!directory) GTEST_SKIP() << "set NPOVEQ_DOCUMENT_SEEDS to a directory to write the fuzz seeds";
  TypedEnvironment environment;
  // Writes each byte vector as a binary file under the given name in the seed directory.
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(std::filesystem::path(directory) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  write("outline-loops.bin", WriteLoopingStore());
  // An older and a newer format are written with opposite question flags, so both ways of reading
  // the movable flag are seeded.
  write("outline-questions-4F560008.bin", WriteQuestionStore(0x4F560008, true, false));
  write("outline-questions-4F56000B.bin", WriteQuestionStore(0x4F56000B, false, true));
  write("outline-document.bin", WriteFullDocument());
}

}  // namespace
}  // namespace npoveq::model
