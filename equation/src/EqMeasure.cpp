// Template metrics adjusted around the control's bounds computation: the
// global callback's measuring hook. Before the bounds are computed a root
// gets its top inset and a fraction its flags; after, a picture or plot
// field takes its resource's size, a big operator its inset and centring,
// scripts and roots grow to hold their parts, and the limits of an
// operator stand clear of its sign.
#include <algorithm>
#include <vector>

#include "EqTreeInt.h"
#include "equation/EquationDraw.h"

namespace npoveq::equation {

namespace {

constexpr int16_t kRootTopInset = 2;
/// A picture or plot without a resource is named by the placeholder "[]".
constexpr int32_t kPlaceholderChars = 2;
constexpr int32_t kUnknownSize = -1;
constexpr int32_t kStandInSize = 96;
constexpr int32_t kStandInDeveloperLevel = 7;
constexpr uint32_t kFractionFlags = EQ_LAYOUT_BIT_18 | EQ_LAYOUT_BIT_19;

// Until the field library installs its hook at start-up, every picture and
// plot is of unknown size.
void UnknownResourceSize(const char16_t*, int32_t, toolkit::Display*, intptr_t, int32_t* width,
                         int32_t* height) {
  *width = kUnknownSize;
  *height = kUnknownSize;
}

int32_t NoDeveloperOption() { return 0; }

FieldMeasureHooks& Hooks() {
  static FieldMeasureHooks hooks{UnknownResourceSize, NoDeveloperOption};
  return hooks;
}

/// Subrefs whose text is being laid out again from inside measuring: their
/// measuring does not ask for another layout.
std::vector<memory_ref>& RelayingOut() {
  static std::vector<memory_ref> subrefs;
  return subrefs;
}

/// Lays the entered template out again, once per template at a time.
void Relayout(lm_ref ref, memory_ref subref) {
  std::vector<memory_ref>& busy = RelayingOut();
  if (std::find(busy.begin(), busy.end(), subref) != busy.end()) {
    return;
  }
  busy.push_back(subref);
  struct Done {
    std::vector<memory_ref>& busy;
    ~Done() { busy.pop_back(); }
  } done{busy};
  {
    SubrefRecords records(subref);
    eqInvalidateSubrefBlocks(ref, &records.current());
  }
  subref_rec record = LayoutRecordOf(subref);
  eqRelayoutSubref(ref, &record);
}

/// Before the bounds: what the control's computation should start from.
void BeforeBounds(memory_ref subref, int16_t code) {
  SubrefRecords records(subref);
  subref_rec& record = records.current();
  if (code == EQ_SQUARE_ROOT) {
    record.top_inset = kRootTopInset;
  } else if ((code == EQ_FRACTION || code == EQ_STACKEDTEXT || code == EQ_SMALL_FRACTION) &&
             (record.flags & kFractionFlags) && record.extra_ascent == 0) {
    record.flags = (record.flags & ~static_cast<uint32_t>(EQ_LAYOUT_BIT_18)) | EQ_LAYOUT_BIT_19;
  }
}

/// A picture or plot field: its box is the resource's size, standing on
/// the baseline.
void MeasureField(memory_ref subref, toolkit::Display* display, intptr_t text) {
  const memory_ref name = lmGetSubRefText(nullptr, subref, 0);
  const int32_t count = name ? GetMemorySize(name) : 0;
  if (count <= kPlaceholderChars) {
    return;
  }
  std::vector<char16_t> units(static_cast<size_t>(count));
  {
    richtext::MemoryLock lock(name);
    std::copy_n(lock.As<char16_t>(), units.size(), units.begin());
  }
  int32_t width = kUnknownSize;
  int32_t height = kUnknownSize;
  Hooks().resourceSize(units.data(), count, display, text, &width, &height);
  if ((width == kUnknownSize || height == kUnknownSize) &&
      Hooks().developerOption() >= kStandInDeveloperLevel) {
    width = height = kStandInSize;
  }
  // Still unknown: nothing to show, never a box of negative size.
  width = std::max(width, 0);
  height = std::max(height, 0);
  SubrefRecords records(subref);
  subref_rec& record = records.current();
  record.right_inset = 0;
  record.top_inset = 0;
  record.natural_width = 0;
  record.bounds.right = record.bounds.left + width;
  record.bounds.bottom = record.bounds.top + height;
  record.ascent = 0;
  record.descent = Wrap16(height + record.extra_ascent);
}

/// The left inset a big operator's ornament of total height t wants.
int32_t OperatorInset(int16_t code, int32_t t) {
  switch (code) {
    case EQ_PLAIN_INTEGRAL:
    case EQ_PLAIN_SUMMATION:
    case EQ_UNION_INDEFINITE:
    case EQ_INTERSECTION_INDEFINITE:
      return t * 3 / 6;
    case EQ_SUPER_SUB_INTEGRAL:
      return t / 6;
    case EQ_SUPER_SUB_SUMMATION:
      return 0;
    default:  // ~iterated_product, ~coproduct
      return t * 5 / 6;
  }
}

void MeasureBigOperator(lm_ref ref, eq_object_rec* object, memory_ref subref, int16_t code) {
  int32_t a = 0;
  int32_t b = 0;
  eqGetTemplateOrnamentSize(object, &a, &b);
  const int32_t t = a + b;
  const int16_t wanted = Wrap16(OperatorInset(code, t));
  bool relayout = false;
  {
    SubrefRecords records(subref);
    if (records.current().left_inset != wanted) {
      records.current().left_inset = wanted;
      relayout = true;
    }
  }
  if (relayout) {
    Relayout(ref, subref);
  }
  if (code == EQ_SUPER_SUB_INTEGRAL || code == EQ_SUPER_SUB_SUMMATION) {
    return;
  }
  // The content centred on the sign: equal room above and below it.
  SubrefRecords records(subref);
  subref_rec& record = records.current();
  const int16_t below = Wrap16(record.ascent - record.bottom_inset);
  const int16_t above = Wrap16(record.descent - record.top_inset);
  const int16_t g = Wrap16(std::max(0, t - (below + above)) / 2);
  record.ascent = Wrap16(below + g);
  record.descent = Wrap16(above + g);
  record.top_inset = g;
  record.bottom_inset = g;
}

void MeasureSubscript(lorim_rec* doc, memory_ref subref) {
  const memory_ref base = NthChild(doc, subref, 1);
  const memory_ref script = NthChild(doc, subref, 2);
  if (!base || !script) {
    return;
  }
  const subref_rec baseRecord = LayoutRecordOf(base);
  const subref_rec scriptRecord = LayoutRecordOf(script);
  int16_t templateBelow = 0;
  {
    SubrefRecords records(subref);
    subref_rec& record = records.current();
    const int32_t c =
        HeightOf(record.bounds) - (HeightOf(baseRecord.bounds) / 5 + HeightOf(scriptRecord.bounds));
    if (c < 0) {
      record.bounds.bottom -= c;
      record.descent = baseRecord.descent;
      record.ascent = Wrap16(record.bounds.bottom - record.bounds.top - record.descent);
    }
    record.doc_flags |= EQ_SUBSCRIPT_MEASURED;
    templateBelow = record.ascent;
  }
  // The bit travels with the document's flags while the template is
  // entered: leaving takes it from there.
  if (doc->active_subref == subref) {
    doc->attributes |= EQ_SUBSCRIPT_MEASURED;
  }
  SubrefRecords records(script);
  subref_rec& record = records.current();
  record.alignment = 0;
  record.lower = 0;
  record.baseline_drop = Wrap16(scriptRecord.ascent - templateBelow);
}

void MeasureSuperscript(lorim_rec* doc, memory_ref subref) {
  const memory_ref base = NthChild(doc, subref, 1);
  const memory_ref script = NthChild(doc, subref, 2);
  if (!base || !script) {
    return;
  }
  const subref_rec baseRecord = LayoutRecordOf(base);
  const subref_rec scriptRecord = LayoutRecordOf(script);
  int32_t h = 0;
  {
    SubrefRecords records(subref);
    subref_rec& record = records.current();
    h = HeightOf(record.bounds);
    const int32_t c = h - (HeightOf(baseRecord.bounds) / 5 + HeightOf(scriptRecord.bounds));
    if (c < 0) {
      record.bounds.top += c;
      record.ascent = baseRecord.ascent;
      record.descent = Wrap16((h - c) - record.ascent);
    }
  }
  SubrefRecords records(script);
  subref_rec& record = records.current();
  record.alignment = 0;
  record.baseline_drop = Wrap16(h - scriptRecord.descent - 1);
}

void MeasureNthRoot(lorim_rec* doc, memory_ref subref) {
  const memory_ref index = NthChild(doc, subref, 1);
  const memory_ref base = NthChild(doc, subref, 2);
  if (!index || !base) {
    return;
  }
  const int32_t c = HeightOf(LayoutRecordOf(base).bounds) / 2;
  {
    SubrefRecords records(subref);
    subref_rec& record = records.current();
    const int32_t d = HeightOf(record.bounds) - (HeightOf(LayoutRecordOf(index).bounds) + c + 2);
    if (d < 0) {
      record.descent = Wrap16(record.descent - d);
      record.bounds.top += d;
    }
  }
  SubrefRecords records(index);
  records.current().alignment = 0;
  records.current().baseline_drop = Wrap16(c + 1);
}

void MeasureLimits(lm_ref ref, lorim_rec* doc, eq_object_rec* object, memory_ref subref) {
  const memory_ref parent = FirstRecordOf(subref).parent;
  if (!parent) {
    return;
  }
  const memory_ref upper = NthChild(doc, subref, 1);
  const memory_ref lower = NthChild(doc, subref, 2);
  if (!upper || !lower) {
    return;
  }
  // The limits leave room for their operator's sign: the ornament of the
  // operator's code (the limits' own code has none, and its base size is
  // smaller than the sign).
  const int16_t parentCode = FirstRecordOf(parent).template_code;
  eq_object_rec sign = *object;
  sign.subref.template_code = parentCode;
  int32_t a = 0;
  int32_t b = 0;
  eqGetTemplateOrnamentSize(&sign, &a, &b);
  if (LayoutRecordOf(upper).bottom_inset == a && LayoutRecordOf(lower).top_inset == b) {
    return;
  }
  {
    SubrefRecords records(upper);
    subref_rec& record = records.current();
    record.ascent = Wrap16(record.ascent - record.bottom_inset + a);
    record.bottom_inset = Wrap16(a);
    if (parentCode == EQ_SUPER_SUB_INTEGRAL) {
      record.left_inset = Wrap16((a + b) / 2);
    }
    eqInvalidateSubrefBlocks(ref, &record);
  }
  {
    SubrefRecords records(lower);
    subref_rec& record = records.current();
    record.descent = Wrap16(record.descent - record.top_inset + b);
    record.top_inset = Wrap16(b);
  }
  if (parentCode == EQ_SUPER_SUB_SUMMATION) {
    SubrefRecords records(subref);
    records.current().forced_width = (a + b) * 4 / 6;
  }
  Relayout(ref, subref);
}

}  // namespace

FieldMeasureHooks SetFieldMeasureHooks(const FieldMeasureHooks& hooks) {
  const FieldMeasureHooks previous = Hooks();
  Hooks().resourceSize = hooks.resourceSize ? hooks.resourceSize : UnknownResourceSize;
  Hooks().developerOption = hooks.developerOption ? hooks.developerOption : NoDeveloperOption;
  return previous;
}

}  // namespace npoveq::equation

using namespace npoveq::equation;

bool MeasureFieldTemplate(eq_object_rec* object, npoveq::toolkit::Display* display, intptr_t text) {
  if (!object || !object->subref.subref) {
    return false;
  }
  const memory_ref subref = object->subref.subref;
  const lm_ref ref = object->subref.doc;
  const int16_t code = FirstRecordOf(subref).template_code;
  // The control asks before it computes the bounds with no bounds in the
  // record, and after it with them.
  if (object->subref.style_sheet_key == 0) {
    BeforeBounds(subref, code);
    return true;
  }
  if (!ref) {
    return true;
  }
  DocLock doc(ref);
  switch (code) {
    case EQ_GRAPHIC:
    case EQ_FUNCTION_PLOT:
      MeasureField(subref, display, text);
      break;
    case EQ_PLAIN_INTEGRAL:
    case EQ_SUPER_SUB_INTEGRAL:
    case EQ_PLAIN_SUMMATION:
    case EQ_SUPER_SUB_SUMMATION:
    case EQ_ITERATED_PRODUCT:
    case EQ_COPRODUCT:
    case EQ_UNION_INDEFINITE:
    case EQ_INTERSECTION_INDEFINITE:
      MeasureBigOperator(ref, object, subref, code);
      break;
    case EQ_SUBSCRIPT:
      MeasureSubscript(doc, subref);
      break;
    case EQ_SUPERSCRIPT:
      MeasureSuperscript(doc, subref);
      break;
    case EQ_NTH_ROOT:
      MeasureNthRoot(doc, subref);
      break;
    case EQ_SUB_STACKED:
      MeasureLimits(ref, doc, object, subref);
      break;
    default:
      break;
  }
  return true;
}
