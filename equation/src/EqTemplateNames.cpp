// The template vocabulary: the 101 template codes with their "~" names
// (also the keys of the export definition files) and the 24 fence names,
// with the maps between names and codes.
#include "equation/EquationTemplates.h"

namespace npoveq::equation {

// Both lookups scan this table linearly and the first matching row wins. No row has code 0, which
// TemplateCodeForName returns for unknown names.
const TemplateName kTemplateNames[EQ_TEMPLATE_COUNT] = {
    {-60, u"~variable"},
    {-1, u"~general_templ"},
    {-61, u"~graphic"},
    {-62, u"~function_plot"},
    {-70, u"~container"},
    {-72, u"~page"},
    {-73, u"~chapter"},
    {-71, u"~date"},
    {-2, u"~fraction_templ"},
    {-120, u"~small_fraction"},
    {-46, u"~stackedtext"},
    {-47, u"~permutation"},
    {-3, u"~mixed_number"},
    {-4, u"~square_root_templ"},
    {-5, u"~nth_root_templ"},
    {-127, u"~nth_root_base"},
    {-6, u"~long_div_templ"},
    {-7, u"~long_div_quotient"},
    {-205, u"~quotient"},
    {-110, u"~dividend"},
    {-111, u"~sub_stacked"},
    {-112, u"~stacked"},
    {-113, u"~cell"},
    {-114, u"~row"},
    {-8, u"~synth_division"},
    {-69, u"~cis_symbol"},
    {-9, u"~sinking_fund"},
    {-10, u"~amortization"},
    {-11, u"~superscript"},
    {-12, u"~subscript"},
    {-13, u"~super_subscript"},
    {-14, u"~overtext"},
    {-15, u"~undertext"},
    {-16, u"~over_under_text"},
    {-19, u"~double_overbar"},
    {-17, u"~overbar"},
    {-20, u"~double_underbar"},
    {-18, u"~underbar"},
    {-21, u"~combining_arc"},
    {-22, u"~combining_hat"},
    {-23, u"~combining_tilde"},
    {-44, u"~combining_accent"},
    {-45, u"~combining_umlaut"},
    {-51, u"~label_small_right_arrow"},
    {-24, u"~right_ray"},
    {-53, u"~label_small_left_arrow"},
    {-25, u"~left_ray"},
    {-55, u"~label_small_double_arrow"},
    {-26, u"~double_ray"},
    {-50, u"~label_large_right_arrow"},
    {-121, u"~right_under_ray"},
    {-52, u"~label_large_left_arrow"},
    {-122, u"~left_under_ray"},
    {-54, u"~label_large_double_arrow"},
    {-123, u"~double_under_ray"},
    {-63, u"~label_arrow_left_over"},
    {-64, u"~label_arrow_right_over"},
    {-68, u"~label_arrow_double_over"},
    {-66, u"~label_arrow_left_under"},
    {-67, u"~label_arrow_right_under"},
    {-65, u"~label_arrow_double_under"},
    {-27, u"~prime"},
    {-28, u"~double_prime"},
    {-29, u"~triple_prime"},
    {-30, u"~plain_integral"},
    {-31, u"~super_sub_integral"},
    {-32, u"~plain_summation"},
    {-33, u"~super_sub_summation"},
    {-34, u"~iterated_product"},
    {-201, u"~super_sub_iterated"},
    {-35, u"~coproduct"},
    {-202, u"~super_sub_coproduct"},
    {-36, u"~union_indefinite"},
    {-203, u"~super_sub_union"},
    {-37, u"~intersection_indefinite"},
    {-204, u"~super_sub_intersection"},
    {-38, u"~overbrace"},
    {-39, u"~underbrace"},
    {-119, u"~over_under_brace"},
    {-41, u"~overbracket"},
    {-42, u"~underbracket"},
    {-43, u"~overunderbracket"},
    {-101, u"~determinant"},
    {-102, u"~matrix"},
    {-103, u"~augmented_matrix"},
    {-104, u"~row_chart"},
    {-105, u"~column_chart"},
    {-106, u"~two_way_table"},
    {-107, u"~generic_table"},
    {-108, u"~stacked_equal"},
    {-109, u"~aligned_stack"},
    {-56, u"~slash"},
    {-57, u"~slash_box"},
    {-40, u"~box_command"},
    {-118, u"~synth_stacked"},
    {-115, u"~exponent"},
    {-116, u"~subscript_element"},
    {-117, u"~left_synth_div"},
    {-124, u"~tableau1"},
    {-125, u"~tableau2"},
    {-126, u"~tableau3"},
};

// FenceNameForCode relies on this order: rows 0 to 7 are left kinds (value = kind), rows 8 to 15
// are right kinds (value = kind << 8), and rows 16 to 23 are both sides at once. Three names share
// value 0.
const FenceName kFenceNames[EQ_FENCE_NAME_COUNT] = {
    {u"~left_none", 0},
    {u"~left_paren", 1},
    {u"~left_vertical_bar", 2},
    {u"~left_norm", 3},
    {u"~left_bracket", 4},
    {u"~left_gr_integer", 5},
    {u"~left_angle_bracket", 6},
    {u"~left_brace", 7},
    {u"~right_none", 0},
    {u"~right_paren", 0x100},
    {u"~right_vertical_bar", 0x200},
    {u"~right_norm", 0x300},
    {u"~right_bracket", 0x400},
    {u"~right_gr_integer", 0x500},
    {u"~right_angle_bracket", 0x600},
    {u"~right_brace", 0x700},
    {u"~double_none", 0},
    {u"~double_paren", 0x101},
    {u"~double_vertical_bar", 0x202},
    {u"~double_norm", 0x303},
    {u"~double_bracket", 0x404},
    {u"~double_gr_integer", 0x505},
    {u"~double_angle_bracket", 0x606},
    {u"~double_brace", 0x707},
};

namespace {

// Requires an exact whole-string match. A null name matches only the empty text, and "~row" fails
// against "~row_chart" because text[4] is not 0.
bool Same(const shell::UnicodeString& name, const char16_t* text) {
  const char16_t* chars = name.Chars();
  if (!chars) {
    return *text == 0;
  }
  const int32_t length = name.Length();
  int32_t i = 0;
  for (; i < length && text[i]; ++i) {
    if (chars[i] != text[i]) {
      return false;
    }
  }
  return i == length && text[i] == 0;
}

/// The fence name of a side's kind: index 0 to 7 from first; null for
/// kinds without a name.
const char16_t* KindName(int first, int kind) {
  // first is 0 for the left rows and 8 for the right rows.
  return kind >= 0 && kind <= 7 ? kFenceNames[first + kind].name : nullptr;
}

}  // namespace

}  // namespace npoveq::equation

using namespace npoveq::equation;
using npoveq::shell::UnicodeString;

UnicodeString TemplateNameForCode(int16_t code) {
  for (const TemplateName& row : kTemplateNames) {
    if (row.code == code) {
      return UnicodeString(row.name);
    }
  }
  // An unknown code gives an empty string.
  return UnicodeString();
}

int16_t TemplateCodeForName(const UnicodeString& name) {
  for (const TemplateName& row : kTemplateNames) {
    if (Same(name, row.name)) {
      return row.code;
    }
  }
  return 0;
}

UnicodeString FenceNameForCode(uint16_t value, int16_t sides) {
  const char16_t* leftNone = kFenceNames[0].name;
  const char16_t* name = leftNone;
  // Both sides take an exact value match among the double rows, so 0 gives "~double_none". Unequal
  // kinds such as 0x0102 fall back to "~left_none".
  if ((sides & 3) == 3) {
    for (int i = 16; i < EQ_FENCE_NAME_COUNT; ++i) {
      if (kFenceNames[i].value == value) {
        name = kFenceNames[i].name;
        break;
      }
    }
  } else if (sides & 1) {
    // Bit 0 alone names the low byte's kind, and a kind above 7 falls back to "~left_none". With
    // neither bit set the result is also "~left_none".
    const char16_t* kind = KindName(0, value & 0xFF);
    name = kind ? kind : leftNone;
  } else if (sides & 2) {
    // Bit 1 alone: a value below 256 gives "~right_none", and otherwise the high byte names the
    // kind, so 0x0300 gives row 11, "~right_norm". A high kind above 7 falls back to "~left_none".
    if (value < 256) {
      name = kFenceNames[8].name;
    } else {
      const char16_t* kind = KindName(8, value >> 8);
      name = kind ? kind : leftNone;
    }
  }
  return UnicodeString(name);
}

uint16_t FenceCodeForName(const UnicodeString& name) {
  // An unknown name gives 0, the same value as the three "none" names.
  for (const FenceName& fence : kFenceNames) {
    if (Same(name, fence.name)) {
      return fence.value;
    }
  }
  return 0;
}
