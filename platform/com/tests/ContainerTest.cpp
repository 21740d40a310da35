// The container stand-in hosting the test control: page parameters, in-place
// activation, sizing, mouse and keys, events, navigation, the standard
// properties, the About box, windowless objects, and destruction. Each test
// runs in a fresh process.
#include "com/ActiveForm.h"
#include "com/Container.h"

#include "support/ControlFixture.h"
#include "win32/LayerConfig.h"
#include "win32/WinGdi.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/LayerTesting.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace npoveq::com {
namespace {

using npapi::testing::RunInFreshProcess;
namespace ids = testcontrol;

// The URL the container claims for the page; the control's site reports it back as SiteUrl.
constexpr char16_t kPageUrl[] = u"http://127.0.0.1:8080/tests/page.html";

// Wraps the given params in an object element for the form class, sized 320 by 200; the default
// params are src and Type, two in all.
std::string ControlPage(
    const std::string& params =
        R"(<param name="src" value="q1.tst"><param name="Type" value="application/x-tst-file">)") {
  return "<html><body><p>before</p>\n<object id=\"control\" classid=\"clsid:" +
         win32::ToUtf8(GuidText(ids::kFormClass)) + "\" width=\"320\" height=\"200\">" + params +
         "</object></body></html>";
}

std::u16string Text(const VARIANT& value) {
  Variant text;
  // VARIANT_ALPHABOOL makes booleans read as "True" and "False" rather than "-1" and "0"; a failed
  // conversion gives a marker text, so the comparison fails readably.
  if (FAILED(VariantChangeType(&text, &value, VARIANT_ALPHABOOL, VT_BSTR))) return u"<no text>";
  return BstrText(text.bstrVal);
}

// A member of the hosted object read as text.
std::u16string Read(ContainerStandIn& container, std::u16string_view name) {
  Variant value;
  // Asking for both a property get and a method call lets one helper read properties and call
  // argument-free methods alike.
  if (FAILED(container.Call(name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, &value))) return u"<failed>";
  return Text(value);
}

HRESULT CallWith(ContainerStandIn& container, std::u16string_view name, std::vector<Variant> args,
                 Variant* result = nullptr, std::u16string* error = nullptr) {
  return container.Call(name, DISPATCH_METHOD, args, result, error);
}

bool HasEvent(const ContainerStandIn& container, DISPID id) {
  const auto& events = container.Events();
  return std::any_of(events.begin(), events.end(), [id](const FiredEvent& e) { return e.id == id; });
}

bool HasSiteCall(const ContainerStandIn& container, const std::string& name) {
  const auto& calls = container.SiteCalls();
  return std::find(calls.begin(), calls.end(), name) != calls.end();
}

// 0x00RRGGBB of a page pixel.
std::uint32_t PagePixel(ContainerStandIn& container, int x, int y) {
  // Pending messages are pumped first so the page has painted before the pixel is read.
  container.PumpMessages();
  HDC dc = GetDC(container.PageWindow());
  std::uint32_t pixel = win32::testing::PixelAt(dc, x, y);
  ReleaseDC(container.PageWindow(), dc);
  return pixel;
}

constexpr std::uint32_t Rgb(COLORREF color) {
  // COLORREF keeps red in the low byte (0x00BBGGRR); this swaps red and blue to give 0x00RRGGBB,
  // so pure red 0x000000FF becomes 0x00FF0000, the order PixelAt returns.
  return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
}

using ContainerTest = ControlFixture;

TEST_F(ContainerTest, ThePagesParamsReachTheControlWhoseSiteKnowsThePage) {
  RunInFreshProcess([&] {
    RegisterTestControl();
    ContainerStandIn container(kPageUrl);
    ASSERT_TRUE(container.CreateFromPage(ControlPage())) << container.ReportText();
    EXPECT_TRUE(container.AllOk()) << container.ReportText();
    // ParamCount is 2 because ControlPage's default params are src and Type.
    EXPECT_EQ(Read(container, u"ParamCount"), u"2");
    Variant value;
    ASSERT_EQ(CallWith(container, u"Param", {Variant::Text(u"SRC")}, &value), S_OK);
    EXPECT_EQ(Text(value), u"q1.tst") << "names are read without regard to case";
    ASSERT_EQ(CallWith(container, u"Param", {Variant::Text(u"type")}, &value), S_OK);
    EXPECT_EQ(Text(value), u"application/x-tst-file");
    EXPECT_EQ(Read(container, u"SiteUrl"), kPageUrl);
    EXPECT_TRUE(HasSiteCall(container, "QueryService"));
    EXPECT_TRUE(HasSiteCall(container, "OnInPlaceActivate"));
    EXPECT_FALSE(HasSiteCall(container, "OnUIActivate")) << "not UI-active until clicked";
    // The control rectangle takes the object element's width and height.
    RECT rect = container.ControlRect();
    EXPECT_EQ(rect.right - rect.left, 320);
    EXPECT_EQ(rect.bottom - rect.top, 200);
  });
}

TEST_F(ContainerTest, ThePluginsWindowShowsInsideTheControlsPanel) {
  RunInFreshProcess([&] {
    RegisterTestControl();
    ContainerStandIn container(kPageUrl);
    ASSERT_TRUE(container.CreateFromPage(ControlPage()));
    std::uint32_t window = Rgb(GetSysColor(COLOR_WINDOW));
    // The points are chosen against the 320 by 200 control: (2,2) lies in the panel's edge,
    // (50,50) and (310,190) in the plug-in window, and (400,300) past the control.
    EXPECT_EQ(PagePixel(container, 2, 2), window) << "the panel's edge, outside the plug-in";
    EXPECT_EQ(PagePixel(container, 50, 50), Rgb(ids::kPluginColor)) << "the plug-in's window";
    EXPECT_EQ(PagePixel(container, 310, 190), Rgb(ids::kPluginColor));
    EXPECT_EQ(PagePixel(container, 400, 300), window) << "the page beyond the control";
    EXPECT_TRUE(HasEvent(container, kEventPaint)) << "the form painted and said so";
    std::string picture = folder + "/control.png";
    // Setting NPOVEQ_COM_PNG keeps the picture at a chosen path instead of the fixture's folder.
    if (const char* keep = std::getenv("NPOVEQ_COM_PNG")) picture = keep;
    EXPECT_TRUE(container.SavePng(picture));
    // More than 100 bytes shows that a real picture was written, not an empty file.
    EXPECT_GT(std::filesystem::file_size(picture), 100u);
  });
}

TEST_F(ContainerTest, EachResizeGivesTheControlItsNewSize) {
  RunInFreshProcess([&] {
    RegisterTestControl();
    ContainerStandIn container(kPageUrl);
    ASSERT_TRUE(container.CreateFromPage(ControlPage()));
    ASSERT_TRUE(container.Resize(400, 250));
    ASSERT_TRUE(container.Resize(100, 60));
    std::u16string resizes = Read(container, u"Resizes");
    // Only the tail is checked, since sizes given during creation come first in the list.
    EXPECT_TRUE(resizes.ends_with(u"400x250;100x60;")) << win32::ToUtf8(resizes);
    Variant plugin;
    ASSERT_EQ(container.Call(u"PluginWindow", DISPATCH_PROPERTYGET, {}, &plugin), S_OK);
    RECT rect;
    // The plug-in window travels as a 32-bit id in a LONG and is turned back into a handle.
    ASSERT_TRUE(GetClientRect(win32::IdToHandle<HWND>(static_cast<std::uint32_t>(plugin.lVal)), &rect));
    // A 100 by 60 control leaves a 90 by 50 plug-in window, 10 pixels less each way for the panel
    // around it.
    EXPECT_EQ(rect.right, 90);
    EXPECT_EQ(rect.bottom, 50);
    // x = 150 was inside the control before and now lies past its 100-pixel width.
    EXPECT_EQ(PagePixel(container, 150, 50), Rgb(GetSysColor(COLOR_WINDOW))) << "the control shrank";
  });
}

TEST_F(ContainerTest, AClickActivatesTheControlAndKeysReachThePluginsWindow) {
  RunInFreshProcess([&] {
    RegisterTestControl();
    ContainerStandIn container(kPageUrl);
    ASSERT_TRUE(container.CreateFromPage(ControlPage()));
    // After creation the control is only in-place active; the click makes it UI-active.
    EXPECT_EQ(Read(container, u"Active"), u"False");
    container.Click(50, 50);
    EXPECT_TRUE(HasSiteCall(container, "OnUIActivate")) << "the mouse activation asked for UI activation";
    EXPECT_EQ(Read(container, u"Active"), u"True");
    EXPECT_TRUE(HasEvent(container, kEventActivate));

    container.PressKey(VK_LEFT);
    container.PressKey(VK_TAB);
    container.Type(u"ab");
    container.PressKey('C');
    container.PressKey(VK_F12);
    // Keys records each key-down as its virtual-key code in brackets and each character as itself:
    // Left [37], Tab [9] then its tab character, a and b as characters, C as [67] then c, and F12
    // as [123].
    EXPECT_EQ(Read(container, u"Keys"), u"[37][9]\tab[67]c[123]")
        << "the panel wants the special keys, so arrows and Tab reach the plug-in";
    EXPECT_TRUE(win32::testing::MessageBoxCalls().empty()) << "F12 alone does nothing";

    // With Ctrl held, F12 opens the control's message box exactly once.
    container.PressKey(VK_F12, /*ctrl=*/true);
    auto boxes = win32::testing::MessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Test control active.");
    EXPECT_EQ(boxes[0].caption, u"Test Control");
    EXPECT_TRUE(Read(container, u"Keys").ends_with(u"[123][17]")) << "the child key was handled by the form";
  });
}

TEST_F(ContainerTest, WithKeyPreviewTheSinkSeesAndMayChangeEachCharacter) {
  RunInFreshProcess([&] {
    RegisterTestControl();
    ContainerStandIn container(kPageUrl);
    ASSERT_TRUE(container.CreateFromPage(ControlPage()));
    container.Click(50, 50);
    std::vector<Variant> on{Variant::Bool(true)};
    // With KeyPreview set to true, each typed character goes to the sink as a KeyPress event
    // before the control records it.
    ASSERT_EQ(container.Call(u"KeyPreview", DISPATCH_PROPERTYPUT, on, nullptr), S_OK);
    container.SetEventHandler([](DISPID id, std::span<VARIANT> args) {
      // Only a KeyPress whose single argument is a by-reference 16-bit integer is changed; writing
      // through piVal alters the character the control then sees, and 0 drops it.
      if (id != kEventKeyPress || args.size() != 1 || args[0].vt != (VT_BYREF | VT_I2)) return;
      SHORT& key = *args[0].piVal;
      if (key == 'a') key = 'Z';  // replaced
      if (key == 'q') key = 0;    // eaten
    });
    container.Type(u"aqb");
    std::u16string keys = Read(container, u"Keys");
    // a became Z, q was eaten, and b passed through.
    EXPECT_EQ(keys, u"Zb");
    std::vector<std::u16string> pressed;
    // The recorded arguments are the values as the sink left them: 90 for Z, 0 for the eaten q,
    // and 98 for b.
    for (const FiredEvent& event : container.Events())
      if (event.id == kEventKeyPress) pressed.push_back(event.args.at(0));
    EXPECT_EQ(pressed, (std::vector<std::u16string>{u"90", u"0", u"98"})) << "the key as the sink left it";
  });
}

TEST_F(ContainerTest, MembersAreCalledByNameAndTheirEventsReachTheSink) {
  RunInFreshProcess([&] {
    RegisterTestControl();
    ContainerStandIn container(kPageUrl);
    ASSERT_TRUE(container.CreateFromPage(ControlPage()));
    Variant result;
    // The text "2" is converted to a number for Add, so 40 + 2 = 42.
    ASSERT_EQ(CallWith(container, u"Add", {Variant::Long(40), Variant::Text(u"2")}, &result), S_OK);
    EXPECT_EQ(result.lVal, 42);
    ASSERT_EQ(CallWith(container, u"Describe", {Variant::Text(u"ab")}, &result), S_OK);
    EXPECT_EQ(Text(result), u"ab") << "the optional count left out";

    // Fire raises the control's own event with the two values it was given; the sink records them
    // as texts.
    ASSERT_EQ(CallWith(container, u"Fire", {Variant::Long(7), Variant::Text(u"seven")}), S_OK);
    auto fired = std::find_if(container.Events().begin(), container.Events().end(),
                              [](const FiredEvent& e) { return e.id == ids::kEventFired; });
    ASSERT_NE(fired, container.Events().end());
    EXPECT_EQ(fired->args, (std::vector<std::u16string>{u"7", u"seven"}));

    LONG a = 1, b = 2;
    // Swap's parameters are by reference, so the container passes pointers to a and b, and the
    // swap shows in them afterwards.
    ASSERT_EQ(CallWith(container, u"Swap", {Variant::Reference(VT_I4, &a), Variant::Reference(VT_I4, &b)}),
              S_OK);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);

    std::u16string error;
    // A failure raised by the member comes back as DISP_E_EXCEPTION, with its description in
    // error.
    EXPECT_EQ(CallWith(container, u"Fail", {}, nullptr, &error), DISP_E_EXCEPTION);
    EXPECT_EQ(error, u"told to fail");
    // Each bad call gets its own code: an argument that cannot convert, too few arguments, a value
    // where a reference is needed, and an unknown name.
    EXPECT_EQ(CallWith(container, u"Add", {Variant::Text(u"x"), Variant::Long(1)}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(CallWith(container, u"Add", {Variant::Long(1)}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(CallWith(container, u"Swap", {Variant::Long(1), Variant::Long(2)}), DISP_E_TYPEMISMATCH)
        << "by-reference parameters take references only";
    EXPECT_EQ(CallWith(container, u"NoSuchMember", {}), DISP_E_UNKNOWNNAME);
  });
}

TEST_F(ContainerTest, TheControlsNavigationGoesToThePagesBrowser) {
  RunInFreshProcess([&] {
    RegisterTestControl();
    ContainerStandIn container(kPageUrl);
    ASSERT_TRUE(container.CreateFromPage(ControlPage()));
    // The navigation is recorded rather than performed, keeping the URL, flags and target the
    // control passed.
    ASSERT_EQ(CallWith(container, u"Navigate",
                       {Variant::Text(u"http://127.0.0.1:8080/tests/q2.tst"), Variant::Text(u"_self")}),
              S_OK);
    ASSERT_EQ(container.Navigations().size(), 1u);
    EXPECT_EQ(container.Navigations()[0].url, u"http://127.0.0.1:8080/tests/q2.tst");
    EXPECT_EQ(container.Navigations()[0].flags, 14);
    EXPECT_EQ(container.Navigations()[0].target, u"_self");
    // The control reached the browser through its site's container and the document's service
    // lookup.
    EXPECT_TRUE(HasSiteCall(container, "GetContainer"));
    EXPECT_TRUE(HasSiteCall(container, "Document.QueryService"));
  });
}

TEST_F(ContainerTest, StandardPropertiesTravelAsComTypesAndRefuseOutOfRangeValues) {
  RunInFreshProcess([&] {
    RegisterTestControl();
    ContainerStandIn container(kPageUrl);
    ASSERT_TRUE(container.CreateFromPage(ControlPage()));
    struct Case {
      std::u16string name;
      Variant put;
      HRESULT expected;
      std::u16string read;  // the value read back, when the put worked
      std::u16string error;
    };
    // The cases run in order on the same control, and later checks rely on them: the PixelsPerInch
    // of 120 is what the Font size below needs. Color accepts 0x80000005, whose high bit is set,
    // reading it back as the negative LONG -2147483643, but refuses 0x7F000000; Cursor 40000 fails
    // with DISP_E_OVERFLOW and no error text, unlike the range checks.
    const Case cases[] = {
        {u"Visible", Variant::Bool(false), S_OK, u"False", u""},
        {u"Visible", Variant::Long(5), S_OK, u"True", u""},  // any non-zero value is true
        {u"Enabled", Variant::Bool(false), S_OK, u"False", u""},
        {u"KeyPreview", Variant::Text(u"True"), S_OK, u"True", u""},
        {u"AutoScroll", Variant::Bool(false), S_OK, u"False", u""},
        {u"AxBorderStyle", Variant::Long(3), S_OK, u"3", u""},
        {u"AxBorderStyle", Variant::Long(4), DISP_E_EXCEPTION, u"", u"Range check error"},
        {u"PrintScale", Variant::Long(-1), DISP_E_EXCEPTION, u"", u"Range check error"},
        {u"HelpType", Variant::Long(2), DISP_E_EXCEPTION, u"", u"Range check error"},
        {u"HelpType", Variant::Long(0), S_OK, u"0", u""},
        {u"Caption", Variant::Text(u"Hello"), S_OK, u"Hello", u""},
        {u"HelpKeyword", Variant::Text(u"topic"), S_OK, u"topic", u""},
        {u"Color", Variant::Long(0x00FF0000), S_OK, u"16711680", u""},
        {u"Color", Variant::Long(static_cast<LONG>(0x80000005u)), S_OK, u"-2147483643", u""},
        {u"Color", Variant::Long(0x7F000000), DISP_E_EXCEPTION, u"", u"Invalid property value"},
        {u"Cursor", Variant::Long(-21), S_OK, u"-21", u""},
        {u"Cursor", Variant::Long(40000), DISP_E_OVERFLOW, u"", u""},
        {u"PixelsPerInch", Variant::Long(0), DISP_E_EXCEPTION, u"", u"Range check error"},
        {u"PixelsPerInch", Variant::Long(120), S_OK, u"120", u""},
        {u"Active", Variant::Bool(true), DISP_E_MEMBERNOTFOUND, u"", u""},  // read only
        {u"AlignDisabled", Variant::Bool(true), DISP_E_MEMBERNOTFOUND, u"", u""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(win32::ToUtf8(c.name) + " = " + win32::ToUtf8(Text(c.put)));
      std::vector<Variant> put{c.put};
      std::u16string error;
      // Every put must return the expected code and error text, the text being empty when nothing
      // is raised.
      EXPECT_EQ(container.Call(c.name, DISPATCH_PROPERTYPUT, put, nullptr, &error), c.expected);
      EXPECT_EQ(error, c.error);
      // Only a successful put is read back.
      if (c.expected == S_OK) {
        Variant read;
        ASSERT_EQ(container.Call(c.name, DISPATCH_PROPERTYGET, {}, &read), S_OK);
        EXPECT_EQ(Text(read), c.read);
      }
    }
    Variant flag;
    ASSERT_EQ(container.Call(u"Scaled", DISPATCH_PROPERTYGET, {}, &flag), S_OK);
    EXPECT_EQ(flag.vt, VT_BOOL);
    EXPECT_EQ(flag.boolVal, VARIANT_TRUE) << "a COM boolean is -1";
    EXPECT_EQ(Read(container, u"VisibleDockClientCount"), u"0");

    Variant font;
    ASSERT_EQ(container.Call(u"Font", DISPATCH_PROPERTYGET, {}, &font), S_OK);
    // Font comes back as a dispatch object whose own properties are read and written by name.
    ASSERT_EQ(font.vt, VT_DISPATCH);
    Variant value;
    ASSERT_EQ(GetProperty(font.pdispVal, u"Name", &value), S_OK);
    EXPECT_EQ(Text(value), u"MS Sans Serif");
    // Size = -Height × 72 / PixelsPerInch = 11 × 72 / 120 = 6.6, read back as 7; without the
    // earlier put of 120 the size would differ.
    ASSERT_EQ(GetProperty(font.pdispVal, u"Size", &value), S_OK);
    EXPECT_EQ(Text(value), u"7") << "height -11 at the 120 pixels per inch put above";
    ASSERT_EQ(PutProperty(font.pdispVal, u"Bold", Variant::Bool(true)), S_OK);
    std::vector<Variant> newFont{Variant::Dispatch(font.pdispVal)};
    // Putting the changed font object back, then getting Font again, shows that Bold survived the
    // round trip.
    ASSERT_EQ(container.Call(u"Font", DISPATCH_PROPERTYPUT, newFont, nullptr), S_OK);
    Variant again;
    ASSERT_EQ(container.Call(u"Font", DISPATCH_PROPERTYGET, {}, &again), S_OK);
    ASSERT_EQ(GetProperty(again.pdispVal, u"Bold", &value), S_OK);
    EXPECT_EQ(value.boolVal, VARIANT_TRUE);
  });
}

TEST_F(ContainerTest, TheAboutBoxIsAModalDialogAnsweredByItsDefaultButton) {
  RunInFreshProcess([&] {
    RegisterTestControl();
    ContainerStandIn container(kPageUrl);
    ASSERT_TRUE(container.CreateFromPage(ControlPage()));
    std::string picture = folder + "/about.png";
    if (const char* keep = std::getenv("NPOVEQ_COM_ABOUT_PNG")) picture = keep;
    RECT placed{};
    // The handler runs while the dialog is up, so its visibility, picture and position can only be
    // taken there.
    testing::SetModalHandler([&](HWND dialog) {
      EXPECT_TRUE(IsWindowVisible(dialog));
      EXPECT_TRUE(win32::testing::SaveWindowPng(dialog, picture));
      GetWindowRect(dialog, &placed);
      return 0;  // nobody clicks: the default button answers
    });
    ASSERT_EQ(container.Call(u"AboutBox", DISPATCH_METHOD, {}, nullptr), S_OK);
    auto dialogs = testing::ModalDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, u"About");
    EXPECT_EQ(dialogs[0].texts, (std::vector<std::u16string>{u"TestControl", u"OK"}));
    // mrOk shows that the default button was OK.
    EXPECT_EQ(dialogs[0].result, mrOk);
    EXPECT_TRUE(std::filesystem::exists(picture));
    // The expected left edge implies a dialog 240 pixels wide, centred horizontally.
    EXPECT_EQ(placed.left, (GetSystemMetrics(SM_CXSCREEN) - 240) / 2) << "centred on the screen";
  });
}

TEST_F(ContainerTest, AWindowlessObjectGetsTheSiteAndAnswersByName) {
  RunInFreshProcess([&] {
    RegisterTestControl();
    ContainerStandIn container(kPageUrl);
    // This page has only the worker's object element, with no html or size, and the worker has no
    // window of its own.
    std::string page =
        "<object classid=\"clsid:" + win32::ToUtf8(GuidText(ids::kWorkerClass)) + "\"></object>";
    ASSERT_TRUE(container.CreateFromPage(page)) << container.ReportText();
    EXPECT_TRUE(container.IsWindowless());
    EXPECT_EQ(container.ControlWindow(), nullptr);
    EXPECT_NE(container.ReportText().find("[ok] SetSite"), std::string::npos) << container.ReportText();
    Variant sum;
    ASSERT_EQ(CallWith(container, u"Sum", {Variant::Long(2), Variant::Long(3)}, &sum), S_OK);
    EXPECT_EQ(sum.lVal, 5);
    EXPECT_EQ(Read(container, u"SiteUrl"), kPageUrl);
    EXPECT_TRUE(container.Destroy());
    // Destroy hands the worker a null site and unloads its server.
    EXPECT_NE(container.ReportText().find("[ok] SetSite(null)"), std::string::npos);
    EXPECT_EQ(testing::LoadedServerCount(), 0u);
  });
}

TEST_F(ContainerTest, DestructionDeactivatesReleasesAndUnloads) {
  RunInFreshProcess([&] {
    RegisterTestControl();
    ContainerStandIn container(kPageUrl);
    ASSERT_TRUE(container.CreateFromPage(ControlPage()));
    // The click makes the control UI-active, so destruction must undo UI activation as well as
    // in-place activation.
    container.Click(50, 50);
    HWND control = container.ControlWindow();
    Variant plugin;
    ASSERT_EQ(container.Call(u"PluginWindow", DISPATCH_PROPERTYGET, {}, &plugin), S_OK);
    HWND pluginWindow = win32::IdToHandle<HWND>(static_cast<std::uint32_t>(plugin.lVal));
    ASSERT_TRUE(IsWindow(control));
    ASSERT_TRUE(IsWindow(pluginWindow));
    // One server is loaded while the control lives; Destroy must bring this back to 0.
    EXPECT_EQ(testing::LoadedServerCount(), 1u);

    ASSERT_TRUE(container.Destroy()) << container.ReportText();
    EXPECT_TRUE(HasSiteCall(container, "OnUIDeactivate"));
    EXPECT_TRUE(HasSiteCall(container, "OnInPlaceDeactivate"));
    EXPECT_TRUE(HasEvent(container, kEventDeactivate));
    EXPECT_FALSE(IsWindow(control)) << "the form's window went with the form";
    EXPECT_FALSE(IsWindow(pluginWindow)) << "and the plug-in's window inside it";
    EXPECT_EQ(testing::LoadedServerCount(), 0u);
    EXPECT_FALSE(IsLoaded("testctl.ocx"));
    EXPECT_FALSE(container.HasObject());
  });
}

TEST_F(ContainerTest, PagesWithoutAUsableObjectAreRefusedWithTheReason) {
  RunInFreshProcess([&] {
    RegisterTestControl();
    struct Case {
      std::string html;
      std::string reason;
    };
    // Each case fails at a different stage: finding the element, its classid, the classid's form
    // (both a bad GUID and a braced GUID without the clsid: prefix), the class's registration, and
    // the element's end tag.
    const Case cases[] = {
        {"<html>no object</html>", "page has no object element"},
        {"<object width=10></object>", "object element has no classid"},
        {"<object classid=\"clsid:not-a-guid\"></object>", "is not clsid:{...}"},
        {"<object classid=\"{6A1C2F10-3B4D-4E5F-8A9B-0C1D2E3F4A51}\"></object>", "is not clsid:{...}"},
        {"<object classid=\"clsid:00000000-1111-2222-3333-444444444444\"></object>", "REGDB_E_CLASSNOTREG"},
        {"<object classid=\"clsid:" + win32::ToUtf8(GuidText(ids::kFormClass)) + "\">", "has no end tag"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.html);
      // Each case gets a fresh container, so nothing from a failed page carries over.
      ContainerStandIn container(kPageUrl);
      EXPECT_FALSE(container.CreateFromPage(c.html));
      EXPECT_FALSE(container.HasObject());
      EXPECT_FALSE(container.AllOk());
      EXPECT_NE(container.ReportText().find(c.reason), std::string::npos) << container.ReportText();
    }
  });
}

}  // namespace
}  // namespace npoveq::com
