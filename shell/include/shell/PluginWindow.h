// The window objects of an instance: the plain window of the instance
// framework and the document-window layer on which the test window is
// built. Both live on the plug-in heap.
#pragma once

#include "npapi/NPAPI.h"

namespace npoveq::shell {

class PluginInstance;

/// The plain window object. Its virtual operations keep their fixed order,
/// the destructor first; a derived class continues it.
class PluginWindow {
 public:
  explicit PluginWindow(PluginInstance* instance) : instance(instance) {}
  PluginWindow(const PluginWindow&) = delete;
  PluginWindow& operator=(const PluginWindow&) = delete;
  virtual ~PluginWindow() = default;

  /// Takes the browser window record: 0.
  virtual NPError SetWindow(NPWindow* window) { return NPERR_NO_ERROR; }

  /// Without effect; returns the object.
  virtual PluginWindow* Self() { return this; }

  /// Tries to open the instance's document: false.
  virtual bool OpenDocument() { return false; }

  /// The owning instance (null for the framework's plain window).
  PluginInstance* Instance() const { return instance; }

 private:
  PluginInstance* instance;
};

/// The layer on which the test window is built; it adds one operation
/// without effect.
class PluginDocumentWindow : public PluginWindow {
 public:
  using PluginWindow::PluginWindow;

  /// Without effect; returns the object.
  virtual PluginDocumentWindow* SelfWith(void* argument) { return this; }
};

}  // namespace npoveq::shell
