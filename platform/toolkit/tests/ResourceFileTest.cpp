// The resource-file reader: a small file loads with every record kind,
// lookups ignore case, and each kind of malformed file is refused with a
// message that names the line and the fault.
#include "toolkit/testing/ToolkitFixture.h"

#include "toolkit/Image.h"
#include "toolkit/Widget.h"

namespace npoveq::toolkit {
namespace {

// Holds every record kind: a library name, a module with a window, a panel and three widgets under
// it, colours by rgb and by standard name, a pattern, two pens, a font, a string and a string
// table.
const char* const kSmallFile = R"(# a small resource file
toolkit-resources 1
library SmallLib

module Main
  window Win1 rect=10,20,300,200 text="Main window"
    panel PanelA parent=Win1 rect=0,0,300,200 border=1
      button OK parent=PanelA rect=10,10,80,24 text="OK" enabled=no
      pagearea SPanl1 parent=PanelA rect=0,40,300,160 extent=300,900 visible=no
      slider Progress parent=PanelA rect=10,170,200,12 range=0,100 value=40
  colour Navy rgb=0,0,128
  colour Clear standard=transparent
  colour Ink standard=Black
  pattern Gray1 bits=55AA55AA55AA55AA
  pen Thick width=3 height=2 colour=Navy pattern=Gray1
  pen Red1 colour=#FF0000
  font FPLOT1 face="Arial" size=12 style=bold,italic
  string Greeting "Hello,\n\"world\" \u00e9"
  strings Spanish "\u00e1" "\u00e9" "\u00ed"
)";

// Parse takes the text, the file name used in its messages and the directory for file= references;
// on failure it returns null and fills error.
TEST_F(ToolkitFixture, SmallFileLoadsEveryRecordKind) {
  std::string error;
  auto file = ResourceFile::Parse(kSmallFile, "small.dat", root, error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->LibraryName(), "SmallLib");
  const Module* module = file->FindModule("Main");
  ASSERT_TRUE(module);

  const WidgetSpec* window = module->FindWidget("Win1");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->kind, WidgetKind::Window);
  EXPECT_EQ(window->rect, (Rect{10, 20, 300, 200}));
  EXPECT_EQ(window->text, "Main window");

  const WidgetSpec* ok = module->FindWidget("OK");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->kind, WidgetKind::Button);
  EXPECT_EQ(ok->parent, "PanelA");
  EXPECT_FALSE(ok->enabled);
  // A widget without visible= is visible.
  EXPECT_TRUE(ok->visible);
  EXPECT_EQ(module->FindWidget("SPanl1")->extentHeight, 900);
  EXPECT_FALSE(module->FindWidget("SPanl1")->visible);
  EXPECT_EQ(module->FindWidget("Progress")->value, 40);
  EXPECT_EQ(module->FindWidget("PanelA")->border, 1);

  EXPECT_EQ(module->FindColour("Navy")->colour, Colour::FromRgb8(0, 0, 128));
  // standard=transparent gives NamedColour(0) with the transparent flag set; standard=Black gives
  // NamedColour(3).
  EXPECT_EQ(module->FindColour("Clear")->colour, NamedColour(0));
  EXPECT_TRUE(module->FindColour("Clear")->colour.transparent);
  EXPECT_EQ(module->FindColour("Ink")->colour, NamedColour(3));
  // bits= holds eight rows of two hex digits each, so row 1 is AA.
  EXPECT_EQ(module->FindPattern("Gray1")->rows[1], 0xAA);
  const PenSpec* pen = module->FindPen("Thick");
  EXPECT_EQ(pen->width, 3);
  EXPECT_EQ(pen->height, 2);
  EXPECT_EQ(pen->colour, Colour::FromRgb8(0, 0, 128));
  EXPECT_EQ(pen->pattern, "Gray1");
  // A pen copies its pattern's rows when it is parsed; with no pattern=, as for Red1, every row is
  // 0xFF.
  EXPECT_EQ(pen->rows, module->FindPattern("Gray1")->rows);
  EXPECT_EQ(module->FindPen("Red1")->rows,
            (std::array<std::uint8_t, 8>{255, 255, 255, 255, 255, 255, 255, 255}));
  EXPECT_EQ(module->FindPen("Red1")->colour, Colour::FromRgb8(255, 0, 0));
  const FontSpec* font = module->FindFont("FPLOT1");
  EXPECT_EQ(font->face, "Arial");
  EXPECT_EQ(font->size, 12);
  // style= takes a comma list whose styles are joined by bitwise or.
  EXPECT_EQ(font->style, kStyleBold | kStyleItalic);
  EXPECT_EQ(module->FindString("Greeting")->text, "Hello,\n\"world\" \xC3\xA9");
  ASSERT_EQ(module->FindStringTable("Spanish")->items.size(), 3u);
  EXPECT_EQ(module->FindStringTable("Spanish")->items[1], "\xC3\xA9");
}

TEST_F(ToolkitFixture, LookupsIgnoreCase) {
  // OpenText opens the text as the library testlib.
  ASSERT_TRUE(OpenText(kSmallFile)) << LastResourceError();
  EXPECT_TRUE(IsResourceLibraryOpen("testlib"));
  const Module* module = FindModule("MAIN");
  ASSERT_TRUE(module);
  EXPECT_EQ(module, FindModule("main"));
  EXPECT_TRUE(module->FindWidget("win1"));
  EXPECT_TRUE(module->FindWidget("spanl1"));
  EXPECT_TRUE(module->FindColour("NAVY"));
  EXPECT_TRUE(module->FindFont("fplot1"));
  EXPECT_TRUE(module->FindPen("thick"));
  EXPECT_TRUE(module->FindPattern("gray1"));
  // A string is found by its module and name joined with a dot, both matched without regard to
  // case.
  ASSERT_TRUE(FindResourceString("main.greeting"));
  EXPECT_EQ(*FindResourceString("MAIN.GREETING"), "Hello,\n\"world\" \xC3\xA9");
  // ResourceText joins a string table's items with newlines and returns UTF-16.
  EXPECT_EQ(ResourceText("Main.Spanish"), u"\u00e1\n\u00e9\n\u00ed");
  // Matching ignores case only, so a misspelt module is not found.
  EXPECT_FALSE(FindModule("Mian"));
}

// Every panel of a window holds its own "SPanl1" and buttons of one name:
// names repeat across panels, each parent= means the nearest earlier widget
// of that name, and a window is found among windows only.
TEST_F(ToolkitFixture, NamesRepeatInDifferentPanelsAndEachWidgetLandsInItsOwn) {
  ASSERT_TRUE(OpenText(R"(toolkit-resources 1
module M
  window Win1 rect=0,0,200,100
    panel PanelA parent=Win1 rect=0,0,200,100
      pagearea SPanl1 parent=PanelA rect=1,2,30,40
      panel Row parent=PanelA rect=0,50,200,20
        button PButNext parent=Row rect=0,0,50,20 text="A next"
    panel PanelB parent=Win1 rect=0,0,200,100 visible=no
      pagearea SPanl1 parent=PanelB rect=5,6,70,80
      panel Row parent=PanelB rect=0,60,200,20
        button PButNext parent=Row rect=10,0,50,20 text="B next"
      button PButNext parent=PanelB rect=100,0,50,20 text="B's own"
    panel Win2 parent=Win1 rect=0,0,10,10
  window Win2 rect=0,0,50,50
    panel PanelA parent=Win2 rect=0,0,50,50
)")) << LastResourceError();
  Window* window = LoadWindow("M", "Win1");
  ASSERT_TRUE(window);
  Widget* a = window->Find("PanelA");
  Widget* b = window->Find("PanelB");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Find("SPanl1") && b->Find("SPanl1"));
  EXPECT_EQ(a->Find("SPanl1")->Bounds(), (Rect{1, 2, 30, 40}));
  EXPECT_EQ(b->Find("SPanl1")->Bounds(), (Rect{5, 6, 70, 80}));
  ASSERT_TRUE(a->Find("Row") && b->Find("Row"));
  // The second PButNext went to PanelB's Row, the nearest earlier Row, which leaves each Row one
  // child.
  ASSERT_EQ(a->Find("Row")->Children().size(), 1u);
  EXPECT_EQ(a->Find("Row")->Children()[0]->Text(), "A next");
  ASSERT_EQ(b->Find("Row")->Children().size(), 1u);
  EXPECT_EQ(b->Find("Row")->Children()[0]->Text(), "B next");
  // PanelB holds SPanl1, Row and B's own; PanelA holds only SPanl1 and Row; Win1 holds PanelA,
  // PanelB and the panel Win2.
  ASSERT_EQ(b->Children().size(), 3u);
  EXPECT_EQ(b->Children()[2]->Text(), "B's own");
  EXPECT_EQ(a->Children().size(), 2u);
  EXPECT_EQ(window->Children().size(), 3u);

  // A panel that shares a window's name is no window; the window is found.
  Window* second = LoadWindow("M", "win2");
  ASSERT_TRUE(second);
  // The lowercase win2 passes over the earlier panel Win2 and matches the window.
  EXPECT_EQ(second->Kind(), WidgetKind::Window);
  ASSERT_EQ(second->Children().size(), 1u);
  EXPECT_EQ(second->Children()[0]->Bounds(), (Rect{0, 0, 50, 50}));
  // A name that belongs only to a panel loads no window.
  EXPECT_FALSE(LoadWindow("M", "PanelA"));
}

TEST_F(ToolkitFixture, UnknownResourceStringIsReported) {
  ASSERT_TRUE(OpenText(kSmallFile));
  // The errors are cleared, so the count below covers only these two lookups.
  ClearReportedErrors();
  bool found = true;
  // For a name the module lacks, the text is empty and found is set to false.
  EXPECT_EQ(ResourceText("Main.Missing", &found), u"");
  EXPECT_FALSE(found);
  // A name without a module part finds nothing and is reported too, which makes the second error.
  EXPECT_FALSE(FindResourceString("NoDot"));
  ASSERT_EQ(ReportedErrors().size(), 2u);
  EXPECT_EQ(ReportedErrors()[0], "resource string Main.Missing not found");
}

// One malformed text and a substring that its error must contain.
struct BadFile {
  const char* text;
  const char* message;  // what the error must contain
};

TEST_F(ToolkitFixture, MalformedFilesAreRefusedWithAClearMessage) {
  // Line numbers count from 1, with the header line included. Names clash without regard to case:
  // W and w within a module, and B and b under one parent even across kinds. A file= path with
  // directory parts is refused, and a colour needs exactly one of rgb= and standard=.
  const BadFile cases[] = {
      {"", "bad.dat:1: not a toolkit resource file"},
      {"library X\n", "bad.dat:1: not a toolkit resource file (first record"},
      {"toolkit-resources 2\n", "bad.dat:1: unsupported format version 2"},
      {"toolkit-resources 1\nwindow W\n", "bad.dat:2: window outside a module"},
      {"toolkit-resources 1\nmodule M\n  windw W\n", "bad.dat:3: unknown record \"windw\""},
      {"toolkit-resources 1\nmodule M\n window W rect=1,2,3\n", "bad.dat:3: rect needs 4 numbers"},
      {"toolkit-resources 1\nmodule M\n window W rect=1,2,x,4\n", "rect: \"x\" is not a number"},
      {"toolkit-resources 1\nmodule M\n window W rect=0,0,-5,4\n", "negative width or height"},
      {"toolkit-resources 1\nmodule M\n window W rect=0,0,99999,4\n", "out of range"},
      {"toolkit-resources 1\nmodule M\n window W colour=Red\n", "window W: unknown attribute colour"},
      {"toolkit-resources 1\nmodule M\n window W text=\"open\n", "bad.dat:3: unterminated text"},
      {"toolkit-resources 1\nmodule M\n window W text=\"a\\q\"\n", "unknown escape \\q"},
      {"toolkit-resources 1\nmodule M\n panel P rect=0,0,1,1\n", "panel P: missing parent="},
      {"toolkit-resources 1\nmodule M\n panel P parent=Later\n", "parent Later is not an earlier widget"},
      {"toolkit-resources 1\nmodule M\n window W\n window w\n",
       "bad.dat:4: window w: a widget of that name exists in module M"},
      {"toolkit-resources 1\nmodule M\n window W\n panel P parent=W\n  button B parent=P\n  textarea b "
       "parent=P\n",
       "bad.dat:6: textarea b: a widget of that name exists in P"},
      {"toolkit-resources 1\nmodule M\n window W\n panel P parent=W\n panel P parent=W\n",
       "bad.dat:5: panel P: a widget of that name exists in W"},
      {"toolkit-resources 1\nmodule M\nmodule m\n", "bad.dat:3: module m defined twice"},
      {"toolkit-resources 1\nmodule M\n colour C rgb=1,2,300\n", "out of range 0..255"},
      {"toolkit-resources 1\nmodule M\n colour C\n", "colour C needs rgb= or standard="},
      {"toolkit-resources 1\nmodule M\n colour C rgb=1,2,3 standard=Black\n",
       "colour C needs rgb= or standard="},
      {"toolkit-resources 1\nmodule M\n colour C standard=Mauve\n", "unknown standard colour \"Mauve\""},
      {"toolkit-resources 1\nmodule M\n pattern P bits=55AA\n", "16 hex digits"},
      {"toolkit-resources 1\nmodule M\n pen P colour=Mauve\n", "unknown colour \"Mauve\""},
      {"toolkit-resources 1\nmodule M\n font F size=10\n", "font F: missing face="},
      {"toolkit-resources 1\nmodule M\n font F face=A style=wide\n", "unknown style wide"},
      {"toolkit-resources 1\nmodule M\n string S\n", "string S needs one quoted text or file="},
      {"toolkit-resources 1\nmodule M\n string S file=\"../etc/passwd\"\n", "must be a plain name"},
      {"toolkit-resources 1\nmodule M\n image I file=\"/etc/x.png\"\n", "must be a plain name"},
      {"toolkit-resources 1\nmodule M\n imagelist L images=Nope\n", "unknown image Nope"},
      {"toolkit-resources 1\nmodule M\n window W visible=perhaps\n", "is not yes or no"},
      {"toolkit-resources 1\nmodule M\n window W border=1 border=2\n", "attribute border given twice"},
      {"toolkit-resources 1\nmodule M\n window bad/name\n", "bad name \"bad/name\""},
      {"toolkit-resources 1\nmodule M\n window W =x\n", "unexpected character '='"},
      {"toolkit-resources 1\nmodule M\n window W rect=\n", "attribute rect has no value"},
      {"toolkit-resources 1\nmodule M\nlibrary L\n", "library must come before the first module"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    // Each case is parsed on its own, and its message is checked by substring.
    EXPECT_FALSE(ResourceFile::Parse(c.text, "bad.dat", root, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST_F(ToolkitFixture, FailedOpenReportsAndKeepsTheOtherLibraries) {
  ASSERT_TRUE(OpenText(kSmallFile));
  ClearReportedErrors();
  // A missing file fails with its path in LastResourceError and one reported error.
  EXPECT_FALSE(OpenResourceLibrary("Other", root + "/missing.dat"));
  EXPECT_EQ(LastResourceError(), root + "/missing.dat: cannot open the resource file");
  ASSERT_EQ(ReportedErrors().size(), 1u);
  // A parse failure names the file and line; the earlier library stays open, and Other is never
  // added.
  EXPECT_FALSE(OpenResourceLibrary("Other", WriteFile("other.dat", "toolkit-resources 1\nbogus X\n")));
  EXPECT_NE(LastResourceError().find("other.dat:2: unknown record \"bogus\""), std::string::npos)
      << LastResourceError();
  EXPECT_TRUE(FindModule("Main"));
  EXPECT_FALSE(IsResourceLibraryOpen("Other"));
}

TEST_F(ToolkitFixture, StringFilesAndImagesAreReadBesideTheResourceFile) {
  // The text includes a blank line and a final newline, and both must survive the read.
  WriteFile("eqdata.txt", "line 1\n\nline 3\n");
  ASSERT_TRUE(OpenText("toolkit-resources 1\nmodule Data\n string eqdata file=\"eqdata.txt\"\n"))
      << LastResourceError();
  ASSERT_TRUE(FindResourceString("data.eqdata"));
  EXPECT_EQ(*FindResourceString("Data.EqData"), "line 1\n\nline 3\n");
  std::string error;
  // A file= naming no existing file fails with the record's line.
  EXPECT_FALSE(ResourceFile::Parse("toolkit-resources 1\nmodule D\n string s file=\"none.txt\"\n", "x.dat",
                                   root, error));
  EXPECT_NE(error.find("x.dat:3: cannot open \"none.txt\""), std::string::npos) << error;
}

TEST_F(ToolkitFixture, TheLaterLibraryWinsAndClosingRestoresTheEarlier) {
  // A and B each define M.s, with module and string names that differ only in case.
  ASSERT_TRUE(
      OpenResourceLibrary("A", WriteFile("a.dat", "toolkit-resources 1\nmodule M\n string s \"from a\"\n")));
  ASSERT_TRUE(
      OpenResourceLibrary("B", WriteFile("b.dat", "toolkit-resources 1\nmodule m\n string S \"from b\"\n")));
  // The library opened later is searched first.
  EXPECT_EQ(*FindResourceString("M.s"), "from b");
  // Closing matches the library name without regard to case; the second close finds nothing.
  EXPECT_TRUE(CloseResourceLibrary("b"));
  EXPECT_EQ(*FindResourceString("M.s"), "from a");
  EXPECT_FALSE(CloseResourceLibrary("b"));
}

TEST_F(ToolkitFixture, ColoursAndPensChangeAtRunTimeInTheModuleFoundByName) {
  ASSERT_TRUE(OpenResourceLibrary("A", WriteFile("a.dat",
                                                 "toolkit-resources 1\nmodule M\n"
                                                 " colour Back rgb=1,2,3\n"
                                                 " pen Frame width=1 height=1 colour=Black\n")));
  ASSERT_TRUE(OpenResourceLibrary("B", WriteFile("b.dat",
                                                 "toolkit-resources 1\nmodule m\n"
                                                 " colour back rgb=4,5,6\n"
                                                 " pattern Dots bits=AA55AA55AA55AA55\n"
                                                 " pen frame width=1 height=1 colour=White\n"
                                                 " colour Other rgb=7,8,9\n"
                                                 "module N\n colour Back rgb=9,9,9\n")));
  // The change lands in B's module m, the one found by name, and leaves its other colours and
  // module N alone.
  EXPECT_TRUE(ChangeModuleColour("M", "BACK", Colour::FromRgb8(10, 20, 30)));
  EXPECT_EQ(FindModule("M")->FindColour("back")->colour, Colour::FromRgb8(10, 20, 30));
  EXPECT_EQ(FindModule("M")->FindColour("Other")->colour, Colour::FromRgb8(7, 8, 9));
  EXPECT_EQ(FindModule("N")->FindColour("Back")->colour, Colour::FromRgb8(9, 9, 9));
  PenSpec from;
  from.name = "Elsewhere";
  from.width = 3;
  from.height = 4;
  from.colour = Colour::FromRgb8(1, 1, 1);
  from.pattern = "Dots";
  // Width, height, colour and pattern are copied from from, but the stored pen keeps its own name.
  EXPECT_TRUE(ChangeModulePen("m", "FRAME", from));
  const PenSpec* pen = FindModule("M")->FindPen("Frame");
  EXPECT_EQ(pen->name, "frame");
  EXPECT_EQ(pen->width, 3);
  EXPECT_EQ(pen->height, 4);
  EXPECT_EQ(pen->colour, Colour::FromRgb8(1, 1, 1));
  EXPECT_EQ(pen->pattern, "Dots");
  // The hidden library's module keeps its own.
  EXPECT_TRUE(CloseResourceLibrary("B"));
  EXPECT_EQ(FindModule("M")->FindColour("Back")->colour, Colour::FromRgb8(1, 2, 3));
  EXPECT_EQ(FindModule("M")->FindPen("Frame")->width, 1);

  struct Unknown {
    const char* module;
    const char* name;
  };
  // An unknown colour, an unknown module and an empty name each fail.
  for (const Unknown& unknown : {Unknown{"M", "Missing"}, Unknown{"Missing", "Back"}, Unknown{"M", ""}}) {
    EXPECT_FALSE(ChangeModuleColour(unknown.module, unknown.name, Colour{}))
        << unknown.module << unknown.name;
  }
  EXPECT_FALSE(ChangeModulePen("M", "Missing", from));
  EXPECT_FALSE(ChangeModulePen("Missing", "Frame", from));
  // A name of the other kind fails both ways, and none of these failures alters A's colour.
  EXPECT_FALSE(ChangeModulePen("M", "Back", from));  // a colour, not a pen
  EXPECT_FALSE(ChangeModuleColour("M", "Frame", Colour{}));
  EXPECT_EQ(FindModule("M")->FindColour("Back")->colour, Colour::FromRgb8(1, 2, 3));
}

}  // namespace
}  // namespace npoveq::toolkit
