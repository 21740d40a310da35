// Process-wide services: module start-up counting, the home directory,
// the error texts of the "Err" module and the error dialog, exception
// frames with their traceback, and the tick clock.
#include "toolkit/testing/ToolkitFixture.h"

#include "toolkit/Widget.h"

#include "win32/WinUser.h"

#include <filesystem>

namespace npoveq::toolkit {
namespace {

// The fixture has already started the modules once. Each InitModules adds one to the start count
// and each ShutdownModules takes one away. Resources and windows outlive every shutdown but the
// last. Traced: the count goes 1 → 2, then back to 1 with TestLib still open and W still listed,
// then to 0 with both gone. A third shutdown leaves it at 0.
TEST_F(ToolkitFixture, ModulesStartOnceAndStopAtTheLastShutdown) {
  EXPECT_EQ(ModuleStartCount(), 1);  // the fixture's start
  ASSERT_TRUE(OpenText("toolkit-resources 1\nmodule M\n window W\n"));
  InitModules();
  EXPECT_EQ(ModuleStartCount(), 2);
  ASSERT_TRUE(LoadWindow("M", "W"));
  ShutdownModules();
  EXPECT_EQ(ModuleStartCount(), 1);
  EXPECT_TRUE(IsResourceLibraryOpen("TestLib"));  // still started
  EXPECT_EQ(Windows().size(), 1u);
  ShutdownModules();
  EXPECT_EQ(ModuleStartCount(), 0);
  EXPECT_FALSE(IsResourceLibraryOpen("TestLib"));
  EXPECT_TRUE(Windows().empty());
  ShutdownModules();  // one too many: nothing happens
  EXPECT_EQ(ModuleStartCount(), 0);
  // Even at a count of zero the error module still answers as started.
  EXPECT_TRUE(ErrorModuleStarted());
}

TEST_F(ToolkitFixture, HomeDirectoryIsTheModuleFilesDirectory) {
  // The directory is what precedes the last slash. A bare file name with no directory gives ".".
  EXPECT_EQ(DirectoryOfModuleFile(u"/opt/plugins/libnpoveqplugin.so"), "/opt/plugins");
  EXPECT_EQ(DirectoryOfModuleFile(u"libx.so"), ".");
  // A Windows name goes through the layer's path map.
  EXPECT_EQ(DirectoryOfModuleFile(u"C:\\Program Files\\Plugins\\npOVEQPlugin.dll"),
            win32::NativePath(std::u16string_view(u"C:\\Program Files\\Plugins")));
  // The trailing slash given here is dropped, so HomeDirectory equals root without it.
  SetHomeDirectory(root + "/");
  EXPECT_EQ(HomeDirectory(), root);
}

TEST_F(ToolkitFixture, ThePluginResourceFileHasWhatTheShellNeeds) {
  // The test needs window Win1 of RMod1 with its PanelMain, and the five Err strings, to be in the
  // plugin's resource file.
  ASSERT_TRUE(OpenResourceLibrary("PluginLib", TOOLKIT_RESOURCE_FILE)) << LastResourceError();
  Window* window = LoadWindow("RMod1", "Win1");
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->Find("PanelMain"));
  for (const char* name : {"Err.NatErrorDialogMsg", "Err.NatErrorDialogTitle", "Err.NatConfirmAbortDialogMsg",
                           "Err.NatConfirmAbortDialogTitle", "Err.AbortMsg"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(FindResourceString(name));
  }
  // The copy beside the built library is found by either spelling of its name.
  std::string copy = std::string(TOOLKIT_BUILD_DIR) + "/npoveqplugin.dat";
  ASSERT_TRUE(std::filesystem::exists(copy));
  // The copy exists under its lower-case name only; opening it by the mixed-case spelling must
  // still succeed.
  std::string upper = std::string(TOOLKIT_BUILD_DIR) + "/npOVEQPlugin.DAT";
  EXPECT_TRUE(OpenResourceLibrary("PluginLib", upper)) << LastResourceError();
}

TEST_F(ToolkitFixture, TheErrorDialogShowsTheErrorTexts) {
  // With no reporter set, the default hooks send ReportError and ConfirmAbort to the layer's
  // message box, whose calls the testing layer records in order.
  SetErrorReporter(nullptr);
  InstallDefaultHooks();  // the native error dialog
  ErrorTexts texts;
  // The %s takes the reported text: "disk full" shows as "Trouble: disk full".
  texts.errorMessage = u"Trouble: %s";
  texts.errorTitle = u"Oops";
  texts.confirmAbortMessage = u"Stop?";
  texts.confirmAbortTitle = u"Really";
  texts.abortMessage = u"Stopped.";
  SetErrorTexts(texts);
  ReportError("disk full");
  // Answers must be scripted before the box is shown; IDNO makes ConfirmAbort return false.
  win32::testing::ScriptMessageBoxAnswers({IDNO});
  EXPECT_FALSE(ConfirmAbort());
  auto calls = win32::testing::MessageBoxCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, u"Trouble: disk full");
  EXPECT_EQ(calls[0].caption, u"Oops");
  EXPECT_EQ(calls[1].text, u"Stop?");
  EXPECT_EQ(calls[1].caption, u"Really");
  // The reported list keeps the bare message, not the formatted dialog text.
  EXPECT_EQ(ReportedErrors(), std::vector<std::string>{"disk full"});
}

TEST_F(ToolkitFixture, ExceptionFramesCarryATraceback) {
  std::string traceback;
  try {
    // The traceback lists the innermost frame first as "raised in" and each outer one as "called
    // from". Both frames are destroyed as the exception leaves the try block, so afterwards no
    // frame is current.
    ExceptionFrame outer("LoadTest");
    ExceptionFrame inner("ReadQuestion");
    Raise(7, "bad question");
  } catch (const ToolkitError& error) {
    EXPECT_EQ(error.Code(), 7);
    EXPECT_STREQ(error.what(), "bad question");
    traceback = error.Traceback();
  }
  EXPECT_EQ(traceback, "raised in ReadQuestion\n  called from LoadTest");
  EXPECT_EQ(ExceptionFrame::CurrentTraceback(), "raised outside any frame");  // frames unlinked

  ClearReportedErrors();
  // RunProtected catches the error, reports its message followed by a traceback naming its own
  // frame, and returns false. A body that returns normally gives true.
  bool ran = RunProtected("Print", [] { Raise(3, "no printer"); });
  EXPECT_FALSE(ran);
  ASSERT_EQ(ReportedErrors().size(), 1u);
  EXPECT_EQ(ReportedErrors()[0], "no printer\nraised in Print");
  EXPECT_TRUE(RunProtected("Quiet", [] {}));
}

TEST_F(ToolkitFixture, TicksAreTenMillisecondsOfTheLayersClock) {
  // The clock reads 0 after the fixture's start. 1234 ms gives 123 ticks, with the remaining 4 ms
  // dropped by integer division.
  EXPECT_EQ(TickCount(), 0u);
  win32::testing::AdvanceClock(1234);
  EXPECT_EQ(TickCount(), 123u);
}

TEST_F(ToolkitFixture, TheSystemVersionIsTheOneRecordedAtStartUp) {
  // The destructor restores the saved configuration however the test ends, so later tests see the
  // original version.
  struct RestoreVersion {
    win32::VersionConfig saved = win32::GetVersionConfig();
    ~RestoreVersion() { win32::SetVersionConfig(saved); }
  } restore;
  win32::VersionConfig config = restore.saved;
  config.major = 4;
  win32::SetVersionConfig(config);
  // Resetting and starting again makes start-up record major version 4.
  testing::ResetToolkit();
  InitModules();
  EXPECT_EQ(OsMajorVersion(), 4);
  // A change after start-up shows only at the next start.
  config.major = 6;
  win32::SetVersionConfig(config);
  EXPECT_EQ(OsMajorVersion(), 4);
  ShutdownModules();
  InitModules();
  EXPECT_EQ(OsMajorVersion(), 6);
}

}  // namespace
}  // namespace npoveq::toolkit
