// The fixture of the equation-tree tests: a direct equation document on
// the "Fixed Test" face whose control measures templates through
// MeasureFieldTemplate (as the global callback does), with helpers that
// insert templates, read a subref's records and lay everything out.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SubrefTestSupport.h"
#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/windows/ControlObjects.h"

namespace npoveq::equation::testing {

/// The measuring branch of the global callback, without a display or text.
inline intptr_t MeasuringCallback(lm_ref, int16_t message, uint16_t, intptr_t value) {
  if (message == LMN_SUBSETMEASURE) {
    MeasureFieldTemplate(reinterpret_cast<eq_object_rec*>(value), nullptr, 0);
  }
  return 0;
}

/// The index of the record the layout uses.
inline int32_t LayoutIndex(memory_ref subref) {
  subref_rec first;
  GetMemoryRecord(subref, 0, &first);
  return first.current_alt > 0 && first.current_alt < GetMemorySize(subref) ? first.current_alt : 0;
}

/// The record the layout uses, copied.
inline subref_rec LayoutOf(memory_ref subref) {
  subref_rec record;
  GetMemoryRecord(subref, LayoutIndex(subref), &record);
  return record;
}

/// Changes the record the layout uses.
template <typename Change>
void EditLayout(memory_ref subref, Change change) {
  const int32_t index = LayoutIndex(subref);
  richtext::MemoryLock lock(subref);
  change(lock.As<subref_rec>()[index]);
}

class EqTreeFixture : public richtext::objects::testing::SubrefDocumentTest {
 protected:
  void SetUp() override {
    SubrefDocumentTest::SetUp();
    InstallEquationEngine();
    InitDirectEQRef(ref);
    doc->hooks.slot[LM_HOOK_SUBSET_MEASURE] = richtext::windows::InstalledControlObjects().subsetMeasure;
    SetGlobalCallback(MeasuringCallback);
  }
  void TearDown() override {
    SetGlobalCallback(nullptr);
    lmRestoreSubRefs(doc, 0);
    UnInitDirectEQRef(ref);
    richtext::windows::InstallEquationSeam(nullptr);
    SubrefDocumentTest::TearDown();
  }

  /// A fresh document for the next row of a table of cases.
  void Fresh() {
    TearDown();
    SetUp();
  }

  /// Inserts the template at the insertion point of the main text and
  /// answers its subref; nothing is left entered.
  memory_ref Insert(int16_t code) {
    lmRestoreSubRefs(doc, 0);
    eq_object_rec out{};
    eqInsertTemplate(ref, code, &out, 0, 0, 0);
    lmRestoreSubRefs(doc, 0);
    return out.subref.subref;
  }

  /// Types the text at the insertion point of whatever text is current.
  void Type(const std::u16string& text) {
    lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 2, 0,
             0);
  }

  /// Puts the text into the child n (from 1) of the subref.
  void TypeInto(memory_ref subref, int32_t n, const std::u16string& text) {
    const memory_ref child = eqGetChildSubref(ref, subref, n);
    ASSERT_NE(child, 0u) << "child " << n;
    lmRestoreSubRefs(doc, 0);
    const select_pair end{0, 0};
    DisposeNonNilMemory(lmSetNestedFocus(doc, child, &end, 0));
    Type(text);
    lmRestoreSubRefs(doc, 0);
  }

  /// Lays the whole document out again from nothing.
  void LayOutAll() {
    lmRestoreSubRefs(doc, 0);
    richtext::objects::testing::MarkWholeLayout(doc);
    lmPaginateNow(ref, doc->text_size, 0);
  }

  /// The subrefs of the main text's first block.
  std::vector<memory_ref> TopLevel() {
    lmRestoreSubRefs(doc, 0);
    std::vector<memory_ref> list;
    const memory_ref children = eqGetChildSubrefs(ref, 0);
    if (children) {
      list.resize(static_cast<size_t>(GetMemorySize(children)));
      if (!list.empty()) {
        richtext::MemoryLock lock(children);
        std::copy_n(lock.As<memory_ref>(), list.size(), list.begin());
      }
      DisposeMemory(children);
    }
    return list;
  }
};

}  // namespace npoveq::equation::testing
