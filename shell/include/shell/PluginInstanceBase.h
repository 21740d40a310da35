// The general instance framework of the plug-in interface: one object per
// embedded file, kept in the browser instance record's pdata, whose virtual
// operations the plug-in functions forward to.
#pragma once

#include "npapi/NPAPI.h"
#include "shell/BrowserMemory.h"

namespace npoveq::shell {

class BrowserPeer;
class PageParameters;
class PluginStreamBase;
class PluginWindow;

/// Lives in browser memory. Owns its page parameters, its browser peer and
/// its window object. The virtual operations keep their fixed order, the
/// destructor first; a derived class continues it.
class PluginInstanceBase : public BrowserMemoryObject {
 public:
  /// Takes ownership of parameters (may be null), makes the browser peer
  /// (null when browser memory is short) and stores the object in the
  /// record's pdata.
  PluginInstanceBase(NPP instance, uint16 mode, PageParameters* parameters);
  PluginInstanceBase(const PluginInstanceBase&) = delete;
  PluginInstanceBase& operator=(const PluginInstanceBase&) = delete;

  /// Deletes the page parameters, the peer and, last, the window object.
  virtual ~PluginInstanceBase();

  /// Called by NPP_Destroy before the object is deleted: 0.
  virtual NPError Destroy(NPSavedData** save);

  /// Makes the window object on the first call (5 when none results),
  /// passes the record on and, when that succeeded, asks the window object
  /// to open the document. The window object's result.
  virtual NPError SetWindow(NPWindow* window);

  /// Mode 2 (full page): the record's plug-in-printed flag becomes the
  /// result of PrintFullPage. Any other mode: PrintEmbedded. Null: nothing.
  virtual void Print(NPPrint* print);

  /// Events of windowless instances: not handled (false).
  virtual int16 HandleEvent(void* event);

  /// The end of a notifying URL request: nothing.
  virtual void URLNotify(const char* url, NPReason reason, void* notifyData);

  /// A stream object for a new browser stream (browser memory), or null.
  virtual PluginStreamBase* NewStream(NPMIMEType type, NPStream* stream, NPBool seekable, uint16 streamType);

  /// A window object (plug-in heap), or null.
  virtual PluginWindow* CreateWindowObject();

  /// Prints the whole page: false (the browser prints it).
  virtual NPBool PrintFullPage(NPFullPrint* print);

  /// Prints into the rectangle of an embedded print record: nothing.
  virtual void PrintEmbedded(NPEmbedPrint* print);

  PageParameters* Parameters() const { return parameters; }
  BrowserPeer* Peer() const { return peer; }
  uint16 Mode() const { return mode; }
  PluginWindow* WindowObject() const { return windowObject; }

 protected:
  PluginWindow* windowObject = nullptr;
  uint16 mode;
  PageParameters* parameters;
  BrowserPeer* peer;
};

}  // namespace npoveq::shell
