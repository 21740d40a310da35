// Failure frames: a failure records its code in the memory globals and
// leaves for the innermost open frame as an EngineFailure exception, so the
// destructors of everything in between run. A failure with no frame is
// reported through the no-handler path, logged, and then stops the failing
// operation as a FatalEngineError instead of letting it carry on.
#include "richtext/core/Engine.h"

#include <cstdio>

#include "win32/Windows.h"

namespace npoveq::richtext {

FatalEngineError::FatalEngineError(int16_t code) : code_(code) {
  message_ = "engine failure " + std::to_string(code) + " with no handler frame";
}

HandlerFrame::HandlerFrame(lmm_globals* globals) : globals_(globals), frame_{} {
  lmPushHandler(globals_, &frame_);
}

HandlerFrame::~HandlerFrame() {
  if (!frame_.open) {
    return;
  }
  // Left by a return or a foreign exception: take the frame out wherever it
  // is, so the chain never holds a frame of a function that has returned.
  for (lm_handler_frame** link = &globals_->chain; *link; link = &(*link)->link) {
    if (*link == &frame_) {
      *link = frame_.link;
      break;
    }
  }
  frame_.open = 0;
}

void HandlerFrame::Success() {
  if (frame_.open) {
    lmSuccess(globals_);
  }
}

void Raise(lmm_globals* globals, int16_t code, int32_t info) {
  lmFailure(globals, code, info);
  // lmFailure leaves by an exception in every case.
  __builtin_unreachable();
}

void RaiseAgain(lmm_globals* globals, int32_t info) {
  Raise(globals, static_cast<int16_t>(globals->last_error), info);
}

namespace {

void NoHandlerPath(lmm_globals* globals) {
  if (globals->no_handler) {
    globals->no_handler(globals);
    return;
  }
  if (globals->debug_proc) {
    globals->debug_proc(LM_ERR_NO_HANDLER, 0);
  }
}

}  // namespace

}  // namespace npoveq::richtext

using namespace npoveq::richtext;

extern "C" {

void lmPushHandler(lmm_globals* globals, lm_handler_frame* frame) {
  frame->link = globals->chain;
  frame->open = 1;
  globals->chain = frame;
  globals->last_error = 0;
  globals->fail_info2 = 0;
}

void lmSuccess(lmm_globals* globals) {
  lm_handler_frame* frame = globals->chain;
  if (!frame) {
    Log("engine: section end with no handler frame");
    NoHandlerPath(globals);
    return;
  }
  globals->chain = frame->link;
  frame->open = 0;
}

void lmFailure(lmm_globals* globals, int16_t code, int32_t info) {
  lm_handler_frame* frame = globals->chain;
  globals->last_error = static_cast<uint16_t>(code);
  globals->fail_info = info;
  if (frame) {
    globals->chain = frame->link;
    frame->open = 0;
    throw EngineFailure{code, info};
  }
  FatalEngineError fatal(code);
  Log(std::string("engine: ") + fatal.what() + " (info " + std::to_string(info) + ")");
  NoHandlerPath(globals);
  throw fatal;
}

void lmFailNotError(lmm_globals* globals, int16_t allowed, int16_t code) {
  if (code == 0 || code == allowed) {
    return;
  }
  lmFailure(globals, code, 0);
}

void lmSetFailInfo(lmm_globals* globals, int16_t code, int32_t info, int32_t info2) {
  globals->last_error = static_cast<uint16_t>(code);
  if (globals->fail_info == 0) {
    globals->fail_info = info;
  }
  if (globals->fail_info2 == 0) {
    globals->fail_info2 = info2;
  }
}

int32_t lmProcessError(int32_t code) { return (code & 0xFFFF) == 0 ? 0 : code; }

void lmDebugProc(int16_t code, int32_t value) {
  // The host's message loop decides what a quit request means; the engine
  // never ends the process itself.
  PostQuitMessage(1);
}

}  // extern "C"
