// The per-control instance record, kept as the control's client data, the
// control library's seam into the engine, and the exported byte helpers.
#include <cstring>

#include "equation/EquationEngine.h"

namespace {

/// The document's instance record; zeros when it has none.
eq_instance_rec ReadInstance(lm_ref doc) {
  // Zero-initialised, so any fields the control does not write read as zero.
  eq_instance_rec instance{};
  SendDirectMessage(doc, LM_GETUSERDATA, sizeof instance, reinterpret_cast<LPARAM>(&instance));
  return instance;
}

LRESULT StoreInstance(lm_ref doc, const eq_instance_rec& instance) {
  return SendDirectMessage(doc, LM_SETUSERDATA, sizeof instance, reinterpret_cast<LPARAM>(&instance));
}

}  // namespace

extern "C" {

// Builds a new record and stores it over whatever was there before. Fields other than these three
// start at zero.
LRESULT eqInitInstance(eq_globals* globals, lm_ref doc, intptr_t ref_con) {
  eq_instance_rec instance{};
  instance.globals = globals;
  instance.doc = doc;
  instance.ref_con = ref_con;
  return StoreInstance(doc, instance);
}

void eqDisposeInstance(lm_ref) {
  // The control frees its client data itself.
}

int16_t eqGetPlainTextSheet(lm_ref doc) { return ReadInstance(doc).plain_text_sheet; }

intptr_t eqGetGlobalRefCon(lm_ref doc) { return ReadInstance(doc).ref_con; }

LRESULT eqSetGlobalRefCon(lm_ref doc, intptr_t ref_con) {
  // Read, change and store back, so the record's other fields are kept.
  eq_instance_rec instance = ReadInstance(doc);
  instance.ref_con = ref_con;
  return StoreInstance(doc, instance);
}

int8_t eqLStrNCompare(int32_t length, const uint8_t* first, const uint8_t* second) {
  for (int32_t i = 0; i < length; ++i) {
    if (first[i] != second[i]) {
      // The difference of the first unequal bytes, wrapped to int8. For example, 200 - 10 = 190
      // reads as -66.
      return static_cast<int8_t>(first[i] - second[i]);
    }
  }
  // Reached when the first length bytes all match. For a length above zero, first[0] equals
  // second[0] and the result is 0.
  return static_cast<int8_t>(static_cast<int>(first[0]) - static_cast<int>(second[0]));
}

uint8_t lmLoByte(int16_t value) { return static_cast<uint8_t>(value & 0xFF); }

// The shift keeps the sign. For example, -256 gives -1.
int16_t lmHiByte(int16_t value) { return static_cast<int16_t>(value >> 8); }

void lmConvertToLongPascalString(int32_t length, uint8_t* text, int32_t capacity) {
  // The text needs four bytes of room past length. Otherwise it is left unchanged.
  if (!text || length < 0 || capacity < 4 || length > capacity - 4) {
    return;
  }
  std::memmove(text + 4, text, static_cast<size_t>(length));
  const auto value = static_cast<uint32_t>(length);
  // The prefix is the length as four bytes, low byte first. For example, length 3 "abc" becomes 03
  // 00 00 00 a b c.
  for (int i = 0; i < 4; ++i) {
    text[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

}  // extern "C"

namespace npoveq::equation {

void InstallEquationEngine() {
  richtext::windows::EquationSeam seam;
  seam.clearGlobals = [] { std::memset(GetEQGlobalsPtr(), 0, sizeof(eq_globals)); };
  // Each instance is created with ref_con 0, and the instance record uses the shared globals.
  seam.initInstance = [](lm_ref doc) { eqInitInstance(GetEQGlobalsPtr(), doc, 0); };
  seam.setGlobalRefCon = [](lm_ref doc, intptr_t value) { eqSetGlobalRefCon(doc, value); };
  richtext::windows::InstallEquationSeam(&seam);
}

}  // namespace npoveq::equation
