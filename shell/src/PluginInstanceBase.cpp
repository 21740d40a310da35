// The general instance framework.
#include "shell/PluginInstanceBase.h"

#include <new>

#include "shell/BrowserPeer.h"
#include "shell/PageParameters.h"
#include "shell/PluginStreamBase.h"
#include "shell/PluginWindow.h"

namespace npoveq::shell {

// Storing `this` in `pdata` lets the browser's later calls find this object. The page parameters
// become owned here.
PluginInstanceBase::PluginInstanceBase(NPP instance, uint16 mode, PageParameters* parameters)
    : mode(mode), parameters(parameters), peer(new BrowserPeer(instance)) {
  instance->pdata = this;
}

// Owns the parameters, the browser peer and the window object, and deletes all three.
PluginInstanceBase::~PluginInstanceBase() {
  delete parameters;
  delete peer;
  delete windowObject;
}

NPError PluginInstanceBase::Destroy(NPSavedData**) { return NPERR_NO_ERROR; }

// The window object is made on the first call through the overridable factory. After every
// successful window change, `OpenDocument` runs again, so it must tolerate repeated calls.
NPError PluginInstanceBase::SetWindow(NPWindow* window) {
  if (windowObject == nullptr) {
    windowObject = CreateWindowObject();
    if (windowObject == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
  }
  NPError result = windowObject->SetWindow(window);
  if (result == NPERR_NO_ERROR) windowObject->OpenDocument();
  return result;
}

// In full-page mode the answer goes into `pluginPrinted`. The default `PrintFullPage` answers 0,
// leaving the printing to the browser.
void PluginInstanceBase::Print(NPPrint* print) {
  if (print == nullptr) return;
  if (print->mode == NP_FULL) {
    print->print.fullPrint.pluginPrinted = PrintFullPage(&print->print.fullPrint);
    return;
  }
  PrintEmbedded(&print->print.embedPrint);
}

int16 PluginInstanceBase::HandleEvent(void*) { return 0; }

void PluginInstanceBase::URLNotify(const char*, NPReason, void*) {}

PluginStreamBase* PluginInstanceBase::NewStream(NPMIMEType type, NPStream* stream, NPBool seekable,
                                                uint16 streamType) {
  return new PluginStreamBase(type, stream, seekable, streamType);
}

// The default window object gets a null owner.
PluginWindow* PluginInstanceBase::CreateWindowObject() { return new (std::nothrow) PluginWindow(nullptr); }

NPBool PluginInstanceBase::PrintFullPage(NPFullPrint*) { return 0; }

void PluginInstanceBase::PrintEmbedded(NPEmbedPrint*) {}

}  // namespace npoveq::shell
