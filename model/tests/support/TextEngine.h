// The engines as the model's text tests need them: the control library
// started over every layer (as the plug-in's start-up does), the equation
// engine over the shipped data text, and the model told the engine's
// memory; with helpers that make texts, read a document's characters and
// lay documents out on the fixed-metric test face.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "equation/EquationEngine.h"
#include "model/MFormattedText.h"
#include "model/MLorim.h"
#include "model/MMemoryHolder.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/objects/LorimSubrefs.h"
#include "richtext/windows/ControlObjects.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimWindows.h"
#include "richtext/windows/tests/support/FixedFace.h"

namespace npoveq::model::testing {

/// Starts the engines for its lifetime; every text must be gone before it
/// ends.
class TextEngineScope {
 public:
  TextEngineScope() {
    richtext::objects::InstallEngineLayers();
    equation::InstallEquationEngine();
    EXPECT_EQ(InitLorimLibs(nullptr, nullptr, nullptr), 1);
    SetEngineMemoryGlobals(Memory());
    std::ifstream file(NPOVEQ_EQUATION_DATA_TEXT, std::ios::binary);
    EXPECT_TRUE(file) << NPOVEQ_EQUATION_DATA_TEXT;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::u16string text(bytes.begin(), bytes.end());
    EXPECT_EQ(InitEQLibs(reinterpret_cast<const uint16_t*>(text.c_str()), GetEQGlobalsPtr(), Memory(),
                         GetLorimGlobalsPtr()),
              1);
    WarmKeyedReader();
  }
  ~TextEngineScope() {
    EXPECT_EQ(MLorim::ActiveHead(), nullptr) << "a text outlived its test";
    CloseEQLibs(GetEQGlobalsPtr());
    SetEngineMemoryGlobals(nullptr);
    CloseLorimLibs();
    SetGlobalCallback(nullptr);
    richtext::windows::InstallEquationSeam(nullptr);
    richtext::InstallMachineLayer(nullptr);
    richtext::InstallObjectsLayer(nullptr);
  }
  TextEngineScope(const TextEngineScope&) = delete;
  TextEngineScope& operator=(const TextEngineScope&) = delete;

  static lm_globals* Globals() { return GetLorimGlobalsPtr(); }
  static lmm_globals* Memory() { return GetLorimGlobalsPtr()->mem_globals; }

 private:
  // The keyed reader keeps tables from its first load on; tests that
  // compare the engine's memory before and after a load start after it.
  static void WarmKeyedReader() {
    const lm_ref document = lmNewShell(Globals());
    InitDirectEQRef(document);
    const uint16_t word[] = {'w'};
    lmInsert(document, word, 1, -1, 2, 0, 0);
    const memory_ref block = lmAllocateNewRef(Memory(), 1, 0, 0, 0);
    SendDirectMessage(document, LM_SAVETOMEMORY, 0, static_cast<LPARAM>(block));
    const lm_ref loaded = lmNewShell(Globals());
    InitDirectEQRef(loaded);
    SendDirectMessage(loaded, LM_LOADFROMMEMORY, 0, static_cast<LPARAM>(block));
    DisposeMemory(block);
    UnInitDirectEQRef(loaded);
    lmDispose(loaded);
    UnInitDirectEQRef(document);
    lmDispose(document);
  }
};

/// A new text in no database, held by the answer alone.
inline CArxCountedRef<MFormattedText> NewText(const std::u16string& characters = u"") {
  CArxCountedRef<MFormattedText> text(new MFormattedText());
  text->RemoveReference();
  if (!characters.empty()) {
    text->SetText(shell::UnicodeString(characters.c_str(), static_cast<int32_t>(characters.size())));
  }
  return text;
}

/// The characters of a document's main text.
inline std::u16string CharactersOf(lm_ref document) {
  std::u16string text;
  if (!document) return text;
  const int32_t size = lmTextSize(document);
  for (int32_t at = 0; at < size;) {
    memory_ref block = 0;
    int32_t available = 0;
    const uint16_t* characters = lmExamineText(document, at, &block, &available);
    if (!characters || available <= 0) break;
    text.append(reinterpret_cast<const char16_t*>(characters), static_cast<size_t>(available));
    UnuseMemory(block);
    at += available;
  }
  return text;
}

/// The characters of a text's document (opened for the answer).
template <class Text>
std::u16string CharactersOf(const CArxCountedRef<Text>& text) {
  MTextLock lock(CArxCountedRef<MFormattedText>(text.Get()));
  return CharactersOf(lock.GetDocument());
}

/// The document's keyed-format bytes, as the control writes them.
inline std::vector<uint8_t> KeyedBytes(lm_ref document) {
  const memory_ref block = lmAllocateNewRef(TextEngineScope::Memory(), 1, 0, 0, 0);
  const LRESULT end = SendDirectMessage(document, LM_SAVETOMEMORY, 0, static_cast<LPARAM>(block));
  std::vector<uint8_t> bytes;
  if (end > 0) {
    bytes.resize(static_cast<size_t>(GetByteSize(block)));
    richtext::MemoryLock lock(block);
    std::copy_n(lock.As<uint8_t>(), bytes.size(), bytes.begin());
  }
  DisposeMemory(block);
  return bytes;
}

/// A document with a control record holding the characters; the caller
/// disposes it (UnInitDirectEQRef, lmDispose).
inline lm_ref NewDocument(const std::u16string& characters) {
  const lm_ref document = lmNewShell(TextEngineScope::Globals());
  InitDirectEQRef(document);
  if (!characters.empty()) {
    lmInsert(document, reinterpret_cast<const uint16_t*>(characters.data()),
             static_cast<int32_t>(characters.size()), -1, 2, 0, 0);
  }
  return document;
}

inline void DisposeDocument(lm_ref document) {
  UnInitDirectEQRef(document);
  lmDispose(document);
}

/// A background-picture list of the names (each a 32-byte block), to be
/// installed with LM_SETBACKGROUNDS and then given back with
/// lmDisposeBackgroundList.
inline memory_ref BackgroundList(const std::vector<std::string>& names) {
  lmm_globals* memory = TextEngineScope::Memory();
  const memory_ref list =
      lmAllocateNewRef(memory, sizeof(lm_background_rec), static_cast<int32_t>(names.size()), 0, 1);
  for (size_t i = 0; i < names.size(); ++i) {
    const memory_ref name = lmAllocateNewRef(memory, 1, 32, 0, 1);
    {
      richtext::MemoryLock lock(name);
      std::copy(names[i].begin(), names[i].end(), lock.As<char>());
    }
    richtext::MemoryLock lock(list);
    lock.As<lm_background_rec>()[i].template_code = -61;
    lock.As<lm_background_rec>()[i].picture = name;
  }
  return list;
}

/// The names of a document's background pictures, in order.
inline std::vector<std::string> BackgroundNames(lm_ref document) {
  memory_ref list = 0;
  SendDirectMessage(document, LM_GETBACKGROUNDS, 0, reinterpret_cast<LPARAM>(&list));
  std::vector<std::string> names;
  for (int32_t i = 0; list && i < GetMemorySize(list); ++i) {
    lm_background_rec record;
    GetMemoryRecord(list, i, &record);
    richtext::MemoryLock name(record.picture);
    names.emplace_back(name.As<char>());
  }
  return names;
}

/// Puts the document on the fixed-metric face: every character 10 pixels
/// wide.
inline void UseFixedFace(lm_ref document) {
  richtext::MemoryLock record(document);
  richtext::windows::testing::UseFixedFace(record.As<lorim_rec>());
}

/// Puts a document made off screen on the device, inside the page, with
/// every line to be built again for the new width.
inline void PutOnDevice(lm_ref document, HDC dc, const rectangle& page) {
  richtext::MemoryLock record(document);
  auto* doc = record.As<lorim_rec>();
  lmInitDevice(TextEngineScope::Globals(), nullptr, dc, &doc->device);
  lmSetShapeRect(doc->page_area, &page);
  lmSetShapeRect(doc->vis_area, &page);
  lmInvalCharLocs(doc);
  richtext::MemoryLock blocks(doc->text_blocks);
  for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
    blocks.As<text_block>()[i].flags |= LM_BLOCK_REBUILD | LM_BLOCK_WHOLE_REBUILD;
  }
}

}  // namespace npoveq::model::testing
