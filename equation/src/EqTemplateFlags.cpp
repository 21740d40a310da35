// Template records made consistent after a document is loaded and before
// it is exported: layout flags by template code, the codes of a quotient
// and of a root's base, the insets of limits and scripts, and insets wide
// enough for the template's fences.
#include "EqTreeInt.h"

namespace npoveq::equation {

namespace {

constexpr uint32_t kBit18 = EQ_LAYOUT_BIT_18;
constexpr uint32_t kBit19 = EQ_LAYOUT_BIT_19;
constexpr uint32_t kBit23 = EQ_LAYOUT_BIT_23;
// Used as named: cleared on sub_stacked children of a super-sub integral.
constexpr uint32_t kBit24 = EQ_MARK_1;
constexpr uint32_t kLowTwelve = EQ_LAYOUT_NUMBER;
// Left and right inset given to a sub_stacked template. eqRaiseFenceInsets may still raise it
// afterwards.
constexpr int16_t kLimitInset = 2;
// Empty width given to each of a sub_stacked template's two limits.
constexpr int32_t kLimitEmptyWidth = 8;

// A range test: every code numerically between the two bounds counts, besides the two codes named.
bool IsSuperSubOperator(int16_t code) {
  return (code >= EQ_SUPER_SUB_INTERSECTION && code <= EQ_SUPER_SUB_ITERATED) ||
         code == EQ_SUPER_SUB_SUMMATION || code == EQ_SUPER_SUB_INTEGRAL;
}

// A range test like IsSuperSubOperator's, on the plain operator codes.
bool IsPlainOperator(int16_t code) {
  return (code >= EQ_INTERSECTION_INDEFINITE && code <= EQ_ITERATED_PRODUCT) || code == EQ_PLAIN_SUMMATION ||
         code == EQ_PLAIN_INTEGRAL;
}

bool IsFractionLike(int16_t code) {
  return code == EQ_FRACTION || code == EQ_STACKEDTEXT || code == EQ_SMALL_FRACTION;
}

/// The least inset a fence kind (0 to 7) needs on its side.
int16_t LeastInset(uint32_t kind) {
  switch (kind) {
    case 3:  // norm
      return 6;
    case 5:  // gr_integer
    case 7:  // brace
      return 7;
    case 1:
    case 2:
    case 4:
    case 6:
      return 4;
    // Kind 0 and kinds above 7 need no inset. For example, fence 0x0703 needs 6 on the left (kind
    // 3) and 7 on the right (kind 7).
    default:
      return 0;
  }
}

/// Gives every record of the subref the code: whatever alternative is
/// shown or read, it is the same template.
void SetCode(memory_ref subref, int16_t code) {
  SubrefRecords records(subref);
  for (int32_t i = 0; i < records.count(); ++i) {
    records.at(i).template_code = code;
  }
}

int16_t ParentCode(memory_ref subref) {
  const memory_ref parent = FirstRecordOf(subref).parent;
  // Gives 0 when the subref has no parent.
  return parent ? FirstRecordOf(parent).template_code : int16_t{0};
}

/// The adjustment of one child by its code; whether its code is one of
/// those adjusted.
bool AdjustChild(lm_ref ref, lorim_rec* doc, memory_ref child) {
  // The code is read from the first record, while the flag and inset changes go to the current
  // record only. The first matching case wins.
  const int16_t code = FirstRecordOf(child).template_code;
  if (IsSuperSubOperator(code)) {
    SubrefRecords records(child);
    records.current().flags = (records.current().flags & ~kBit19) | kBit18;
    // Returning true means the code is one of those handled, not that a value differed.
    return true;
  }
  if (IsFractionLike(code)) {
    SubrefRecords records(child);
    subref_rec& record = records.current();
    // Fraction-like templates lose bits 23 and 18, gain bit 19, and have their extra ascent
    // zeroed.
    record.flags = (record.flags & ~(kBit23 | kBit18)) | kBit19;
    record.extra_ascent = 0;
    return true;
  }
  // These two cases rewrite the code in every record of the child, through SetCode.
  if (code == EQ_STACKED && ParentCode(child) == EQ_LONG_DIV_QUOTIENT) {
    SetCode(child, EQ_QUOTIENT);
    return true;
  }
  if (code == EQ_SQUARE_ROOT && ParentCode(child) == EQ_NTH_ROOT) {
    SetCode(child, EQ_NTH_ROOT_BASE);
    return true;
  }
  if (code == EQ_SUB_STACKED) {
    const bool inIntegral = ParentCode(child) == EQ_SUPER_SUB_INTEGRAL;
    {
      SubrefRecords records(child);
      subref_rec& record = records.current();
      if (inIntegral) {
        record.flags &= ~kBit24;
      }
      record.raise = 0;
      record.left_inset = kLimitInset;
      record.right_inset = kLimitInset;
    }
    for (int32_t n : {1, 2}) {
      const memory_ref limit = NthChild(doc, child, n);
      if (!limit) {
        continue;
      }
      SubrefRecords records(limit);
      subref_rec& record = records.current();
      record.left_inset = record.right_inset = record.top_inset = record.bottom_inset = 0;
      record.empty_width = kLimitEmptyWidth;
    }
    return true;
  }
  if (IsPlainOperator(code)) {
    SubrefRecords records(child);
    // Plain operators lose bits 18 and 23 and the layout number bits.
    records.current().flags &= ~(kBit18 | kBit23 | kLowTwelve);
    return true;
  }
  if (code == EQ_SUPERSCRIPT) {
    const memory_ref base = NthChild(doc, child, 1);
    const memory_ref script = NthChild(doc, child, 2);
    if (base && script) {
      {
        SubrefRecords records(base);
        records.current().top_inset = 0;
      }
      {
        SubrefRecords records(script);
        records.current().left_inset = 0;
        records.current().right_inset = 0;
      }
      eqInvalidateSubrefChain(ref, base);
      eqInvalidateSubrefChain(ref, script);
    }
    // Reports true even when the base or the script is missing and nothing was changed.
    return true;
  }
  return false;
}

bool Normalize(lm_ref ref, lorim_rec* doc, memory_ref subref, int32_t depth) {
  if (depth > LM_MAX_SUBREF_DEPTH) {
    return false;
  }
  bool changed = false;
  // Every child of a level is adjusted before any is descended into. The subref passed in is
  // neither adjusted nor fence-checked itself.
  const std::vector<memory_ref> children = ChildrenOf(doc, subref);
  for (memory_ref child : children) {
    changed |= AdjustChild(ref, doc, child);
  }
  for (memory_ref child : children) {
    changed |= Normalize(ref, doc, child, depth + 1);
    // Fence insets are raised after the child's adjustment, so a sub_stacked inset of 2 inside
    // paren fences (kind 1) ends at 4.
    changed |= eqRaiseFenceInsets(child) != 0;
  }
  return changed;
}

}  // namespace

}  // namespace npoveq::equation

using namespace npoveq::equation;

extern "C" {

int16_t eqNormalizeTemplateFlags(lm_ref ref, memory_ref subref) {
  if (!ref) {
    return 0;
  }
  DocLock doc(ref);
  // Gives 1 when any child's code was handled or any inset was raised, and 0 otherwise or for a
  // null ref.
  return Normalize(ref, doc, subref, 0) ? 1 : 0;
}

int16_t eqRaiseFenceInsets(memory_ref subref) {
  if (!subref) {
    return 0;
  }
  // The low byte of fence_code is the left kind and the next byte the right kind. It is read from
  // the first record and applied to the current record.
  const auto fence = static_cast<uint32_t>(FirstRecordOf(subref).fence_code);
  const int16_t leastLeft = LeastInset(fence & 0xFF);
  const int16_t leastRight = LeastInset((fence >> 8) & 0xFF);
  SubrefRecords records(subref);
  subref_rec& record = records.current();
  bool raised = false;
  // Insets are only raised, never lowered.
  if (record.left_inset < leastLeft) {
    record.left_inset = leastLeft;
    raised = true;
  }
  if (record.right_inset < leastRight) {
    record.right_inset = leastRight;
    raised = true;
  }
  return raised ? 1 : 0;
}

}  // extern "C"
