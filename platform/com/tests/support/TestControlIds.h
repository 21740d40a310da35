// The identifiers of the test control library's classes, shared by the
// library and the tests that drive it.
#pragma once

#include "com/ComTypes.h"
#include "com/OleAuto.h"

namespace npoveq::com::testcontrol {

inline constexpr CLSID kFormClass{
    0x6A1C2F10, 0x3B4D, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x51}};
inline constexpr IID kFormInterface{
    0x6A1C2F11, 0x3B4D, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x51}};
inline constexpr IID kFormEvents{
    0x6A1C2F12, 0x3B4D, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x51}};
inline constexpr CLSID kWorkerClass{
    0x6A1C2F13, 0x3B4D, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x51}};

inline constexpr const char16_t* kFormProgId = u"ComTest.TestForm";
inline constexpr const char16_t* kWorkerProgId = u"ComTest.Worker";
inline constexpr DWORD kFormMiscStatus = 0x12000;

// The event the form's Fire member raises, with (code, text).
inline constexpr DISPID kEventFired = 100;

// Where the stand-in plug-in's window sits in the panel, and its colours.
inline constexpr int kPluginOffset = 5;
inline constexpr unsigned kPluginColor = 0x00C06020;  // 0x00BBGGRR

}  // namespace npoveq::com::testcontrol
