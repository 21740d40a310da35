// The control library started over the Windows layer for a test, with a
// host window that offers its messages to the controls first (as the
// plug-in window does) and records what reaches it, and recorders for the
// notifications of owners and of the global callback.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlInt.h"
#include "richtext/core/Engine.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows::testing {

/// One notification as its receiver saw it.
struct Notice {
  lm_control_rec* control;  ///< null for the global callback
  lm_ref doc;               ///< the global callback's document
  int16_t code;
  uint16_t id;
  intptr_t value;
};

/// Recorded notifications and the answers to give them, by code.
struct NoticeLog {
  std::vector<Notice> notices;
  std::vector<std::pair<int16_t, intptr_t>> answers;
  /// Runs inside the receiver before it answers (null: nothing).
  void (*during)(const Notice& notice) = nullptr;

  intptr_t Receive(const Notice& notice) {
    notices.push_back(notice);
    if (during) {
      during(notice);
    }
    for (const auto& [code, answer] : answers) {
      if (code == notice.code) {
        return answer;
      }
    }
    return 0;
  }
  void Answer(int16_t code, intptr_t answer) { answers.emplace_back(code, answer); }
  std::vector<Notice> Of(int16_t code) const {
    std::vector<Notice> out;
    for (const Notice& notice : notices) {
      if (notice.code == code) {
        out.push_back(notice);
      }
    }
    return out;
  }
};

inline NoticeLog* gNotices = nullptr;

inline intptr_t RecordOwnerNotice(lm_control_rec* control, int16_t code, uint16_t id, intptr_t value) {
  return gNotices ? gNotices->Receive({control, 0, code, id, value}) : 0;
}

inline intptr_t RecordGlobalNotice(lm_ref doc, int16_t code, uint16_t id, intptr_t value) {
  return gNotices ? gNotices->Receive({nullptr, doc, code, id, value}) : 0;
}

/// An owner that claims its control (LM_QUERYOWNER answers 1) and records.
inline intptr_t ClaimingOwner(lm_control_rec* control, int16_t code, uint16_t id, intptr_t value) {
  intptr_t answer = RecordOwnerNotice(control, code, id, value);
  return code == LM_QUERYOWNER ? 1 : answer;
}

/// A message that reached the host window's own procedure.
struct HostMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
inline std::vector<HostMessage>* gHostMessages = nullptr;

inline LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (LRESULT taken = IsLorimEvent(window, message, wParam, lParam)) {
    return taken;
  }
  if (gHostMessages) {
    gHostMessages->push_back({message, wParam, lParam});
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class ControlFixture : public ::testing::Test {
 protected:
  /// The layers the engine starts over (the Windows layer by default).
  virtual void InstallLayers() { InstallWindowsLayer(); }

  void SetUp() override {
    InstallLayers();
    ASSERT_EQ(InitLorimLibs(nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(LibraryStarted());
    gNotices = &notices;
    gHostMessages = &hostMessages;
    SetGlobalCallback(RecordGlobalNotice);
  }

  void TearDown() override {
    for (lm_control_rec* control : controls) {
      DisposeLorimControl(control);
    }
    for (lm_ref doc : documents) {
      lmDispose(doc);
    }
    if (host) {
      DestroyWindow(host);
    }
    while (Library().startCount > 0) {
      CloseLorimLibs();
    }
    SetGlobalCallback(nullptr);
    WatchRoutedMessages(nullptr);
    InstallEquationSeam(nullptr);
    gNotices = nullptr;
    gHostMessages = nullptr;
    InstallMachineLayer(nullptr);
    InstallObjectsLayer(nullptr);
    win32::testing::ResetLayer();
  }

  lm_globals* Globals() { return GetLorimGlobalsPtr(); }
  lmm_globals* Memory() { return &Library().memory; }

  /// A host window of the given size whose messages go to the controls
  /// first.
  HWND MakeHost(int width = 400, int height = 300) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = HostProc;
    windowClass.lpszClassName = u"control-host";
    RegisterClassW(&windowClass);
    host = CreateWindowExW(0, u"control-host", u"host", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                           nullptr, nullptr, nullptr);
    EXPECT_NE(host, nullptr);
    return host;
  }

  /// A hosted control in the host window (made first when there is none),
  /// disposed of by the fixture.
  lm_control_rec* MakeControl(const rectangle& view, lm_control_proc proc = ClaimingOwner, uint32_t style = 0,
                              uint32_t flags = 0, intptr_t refCon = 7) {
    if (!host) {
      MakeHost();
    }
    lm_control_rec* control = NewLorimControl(host, 0, &view, &view, style, flags, proc, refCon);
    EXPECT_NE(control, nullptr);
    EXPECT_NE(control->instance, nullptr);
    controls.push_back(control);
    return control;
  }

  /// Disposes of a control made by MakeControl before the fixture does.
  void Dispose(lm_control_rec* control) {
    std::erase(controls, control);
    DisposeLorimControl(control);
  }

  /// A windowless document with an attached instance, disposed of by the
  /// fixture.
  lm_ref MakeDirectDocument() {
    lm_ref doc = lmNew(Globals(), LM_COPY_DEVICE, 0, 0, 0, 0);
    EXPECT_NE(doc, 0u);
    InitDirectEQRef(doc);
    documents.push_back(doc);
    return doc;
  }

  static lorim_rec* Record(lm_ref doc) {
    auto* record = static_cast<lorim_rec*>(UseMemory(doc));
    UnuseMemory(doc);
    return record;
  }
  static lm_control_inst* InstanceOf(lm_ref doc) { return Record(doc)->control; }

  /// Puts plain text into a document.
  static void InsertText(lm_ref doc, const std::u16string& text) {
    lmInsert(doc, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 2, 0,
             0);
  }

  /// The messages of one kind that reached the host window's own procedure.
  std::vector<HostMessage> HostMessagesOf(UINT message) const {
    std::vector<HostMessage> out;
    for (const HostMessage& received : hostMessages) {
      if (received.message == message) {
        out.push_back(received);
      }
    }
    return out;
  }

  static LPARAM PointParam(int x, int y) {
    return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(x)) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
  }

  NoticeLog notices;
  std::vector<HostMessage> hostMessages;
  std::vector<lm_control_rec*> controls;
  std::vector<lm_ref> documents;
  HWND host = nullptr;
};

}  // namespace npoveq::richtext::windows::testing
