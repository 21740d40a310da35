// What the engine documents of the model need of the text engine: its
// globals once started, documents with a control record, the protected
// sections their operations run in, and the background-picture lists that
// travel with pasted documents.
#pragma once

#include <cstdint>
#include <utility>

#include "richtext/core/Engine.h"
#include "richtext/core/Lorim.h"

namespace npoveq::model::engine {

/// The engine's globals, and their memory manager's; null until the text
/// engine has started (the model is told by SetEngineMemoryGlobals).
lm_globals* Globals();
lmm_globals* Memory();

/// A new empty document made to read a stored document into, with a
/// control record so control messages reach it; 0 when none can be made.
lm_ref NewShell(lm_globals* globals);
/// Detaches the control record and disposes of the document; nothing for 0.
void DisposeDocument(lm_ref document);

/// Owns a document until Release: one whose making did not finish goes
/// with its guard.
class DocumentGuard {
 public:
  DocumentGuard() = default;
  explicit DocumentGuard(lm_ref document) : document_(document) {}
  ~DocumentGuard() { DisposeDocument(document_); }
  DocumentGuard(const DocumentGuard&) = delete;
  DocumentGuard& operator=(const DocumentGuard&) = delete;

  lm_ref Get() const { return document_; }
  /// Disposes of the one held, then holds this one.
  void Reset(lm_ref document) { DisposeDocument(std::exchange(document_, document)); }
  lm_ref Release() { return std::exchange(document_, 0); }

 private:
  lm_ref document_ = 0;
};

/// Runs body in a protected section of the engine's memory globals; true
/// when it finished, false when an engine failure ended it (the frame is
/// then unlinked and the failure absorbed).
template <typename Body>
bool RunProtected(lmm_globals* memory, Body&& body) {
  bool finished = true;
  richtext::Protected(memory, std::forward<Body>(body),
                      [&](const richtext::EngineFailure&) { finished = false; });
  return finished;
}

/// The document's background-picture list (borrowed), or 0.
memory_ref BackgroundsOf(lm_ref document);
/// Gives the target a duplicate of the source's background pictures:
/// appended to the target's own list, or installed as its list.
void CarryBackgrounds(lm_ref target, lm_ref source);

/// A handler for file key -1 in the engine's global list while it lives,
/// so that a native-format import or export takes every key; removed on
/// every way out.
class CatchAllKeyScope {
 public:
  CatchAllKeyScope(lm_globals* globals, bool active);
  ~CatchAllKeyScope();
  CatchAllKeyScope(const CatchAllKeyScope&) = delete;
  CatchAllKeyScope& operator=(const CatchAllKeyScope&) = delete;

 private:
  lm_globals* globals_;
};

}  // namespace npoveq::model::engine
