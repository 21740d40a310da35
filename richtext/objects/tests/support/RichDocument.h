// A document with something in every part the standard keys store, and
// field-by-field comparisons of each part (data fields only: procedure
// slots, platform objects and handles never decide equality).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/LorimHyperlink.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/objects/LorimFormat.h"

namespace npoveq::richtext::objects::testing {

// One 2-byte record per UTF-16 unit of the text.
inline memory_ref UnitsBlock(lmm_globals* memory, const std::u16string& text) {
  memory_ref ref = lmAllocateNewRef(memory, 2, static_cast<int32_t>(text.size()), 0, 1);
  if (!text.empty()) {
    MemoryLock lock(ref);
    std::memcpy(lock.As<void>(), text.data(), 2 * text.size());
  }
  return ref;
}

// A null ref gives an empty vector.
inline std::vector<uint8_t> BytesOf(memory_ref ref) {
  std::vector<uint8_t> out(ref ? static_cast<size_t>(GetByteSize(ref)) : 0);
  if (!out.empty()) {
    MemoryLock lock(ref);
    std::memcpy(out.data(), lock.As<void>(), out.size());
  }
  return out;
}

// A null ref gives an empty vector; otherwise there is one element per record.
template <typename T>
std::vector<T> Records(memory_ref ref) {
  std::vector<T> out(ref ? static_cast<size_t>(GetMemorySize(ref)) : 0);
  for (size_t i = 0; i < out.size(); ++i) {
    GetMemoryRecord(ref, static_cast<int32_t>(i), &out[i]);
  }
  return out;
}

/// Fills every part of a document that has blocks already.
inline void FillDocument(lorim_rec* doc, lmm_globals* memory) {
  doc->author = 77;
  doc->tab_base = 3;
  doc->text_top = 4;
  doc->text_bottom = 500;
  doc->saved_shorts[0] = 1;
  doc->saved_shorts[3] = -4;
  doc->saved_values[1] = 9;
  doc->saved_pairs[0] = {1, 2};
  doc->saved_pairs[1] = {3, 4};
  doc->scroll = {10, 20};
  doc->scale.origin = {5, 6};
  doc->given_scale = doc->scale.ratio = 0x00020001;
  doc->page_color = {0x1111, 0x2222, 0x3333, 0};
  doc->device.origin = {7, 8};
  doc->forced_break = 12;
  doc->saved_values2[0] = -5;
  doc->vis_top = 0;
  doc->vis_left = 0;
  doc->direction = 1;
  doc->default_named_style = 1;
  doc->type_value = 3;
  doc->unique_ctr = 40;
  doc->data_version = 0x40004;

  style_info style;
  GetMemoryRecord(doc->style_list, 0, &style);
  style.styles[LM_STYLE_BOLD] = -1;
  style.styles[LM_STYLE_SHEET_REF] = 4;
  // A point size of 14 held in the high 16 bits.
  style.point_size = 14 << 16;
  style.fg_color = {0xE000, 0, 0x1000, 0};
  style.bg_color = {1, 2, 3, 4};
  style.class_bits = 0x10;
  style.aux_short_1 = 1;
  style.ascent = 11;
  style.descent = 3;
  style.user_longs[2] = -9;
  style.aux_long_10 = 0x12345;
  style.small_caps_index = 2;
  style.use_count = 3;
  style.font_index = 1;
  // A 3-byte block, which ExpectSameStyles compares byte by byte.
  style.user_data = lmAllocateNewRef(memory, 1, 3, 0, 1);
  {
    MemoryLock lock(style.user_data);
    std::memcpy(lock.As<void>(), "xyz", 3);
  }
  *static_cast<style_info*>(AppendMemory(doc->style_list, 1, 0)) = style;
  UnuseMemory(doc->style_list);

  font_info font = richtext::testing::CountedFont(u"Fixed Test", u"Courier");
  font.family = 0x31;
  font.aux_font_short_1 = 5;
  font.aux_font_short_2 = 6;
  font.code_page = 1252;
  font.char_set = 0;
  font.platform = 0x101;
  font.machine_values[0] = 3;
  font.machine_values[5] = 0x409;
  *static_cast<font_info*>(AppendMemory(doc->font_list, 1, 0)) = font;
  UnuseMemory(doc->font_list);

  par_info par;
  GetMemoryRecord(doc->par_list, 0, &par);
  par.justification = 3;
  par.indents = {10, 20, -5};
  par.tab_spacing = 0x12345;  // more than four digits in a 16-bit item
  par.tab_count = 2;
  par.tabs[0] = {1, 72, 0x2E, 0};
  par.tabs[1] = {4, 144, 0, 7};
  par.table_values[14] = 99;
  par.aux_par_long_6 = 6;
  par.class_word = 0x1001;
  par.par_user_longs[7] = 8;
  par.aux_par_long_13 = 34;  // a number the document's counter (40) has handed out
  *static_cast<par_info*>(AppendMemory(doc->par_list, 1, 0)) = par;
  UnuseMemory(doc->par_list);

  // Style 0 from offset 0, style 1 from offset 3, and a last entry at text_size + 2, past the
  // text.
  SetMemorySize(doc->style_runs, 3);
  {
    MemoryLock lock(doc->style_runs);
    lock.As<style_run>()[0] = {0, 0, 0};
    lock.As<style_run>()[1] = {3, 1, 0};
    lock.As<style_run>()[2] = {doc->text_size + 2, 1, 0};
  }
  SetMemorySize(doc->par_runs, 2);
  {
    MemoryLock lock(doc->par_runs);
    lock.As<style_run>()[0] = {0, 1, 0};
    lock.As<style_run>()[1] = {doc->text_size + 2, 1, 0};
  }

  named_style named{};
  std::u16string name = u"Heading";
  std::copy(name.begin(), name.end(), named.style_name);
  named.char_sheet = 4;
  named.par_sheet = -2;
  *static_cast<named_style*>(AppendMemory(doc->named_styles, 1, 0)) = named;
  UnuseMemory(doc->named_styles);

  doc->info.values_a[1] = 5;
  doc->info.shorts_a[3] = 2;
  doc->info.page_values[16] = 0x01010101;
  doc->info.rects_a[4] = {1, 2, 3, 4};
  doc->info.refs_and_values[10] = 33;
  doc->info.shorts_d[2] = -7;
  // Refs are stored in these int32 slots as values.
  doc->info.refs_and_values[0] = static_cast<int32_t>(UnitsBlock(memory, u"Title"));
  doc->info.refs_and_values[5] = static_cast<int32_t>(lmAllocateNewRef(memory, 1, 2, 0, 1));

  rectangle rects[2] = {{0, 0, 100, 200}, {100, 0, 150, 50}};
  // The first rectangle bounds the two that follow.
  SetMemorySize(doc->vis_area, 3);
  {
    MemoryLock lock(doc->vis_area);
    lock.As<rectangle>()[0] = {0, 0, 150, 200};
    lock.As<rectangle>()[1] = rects[0];
    lock.As<rectangle>()[2] = rects[1];
  }
  int32_t refs[2] = {7, 9};
  SetMemorySize(doc->container_refs, 2);
  {
    MemoryLock lock(doc->container_refs);
    std::memcpy(lock.As<void>(), refs, sizeof refs);
  }
  // Two select pairs in a block the document holds.
  doc->owned_block = lmAllocateNewRef(memory, sizeof(select_pair), 2, 4, 1);
  {
    MemoryLock lock(doc->owned_block);
    lock.As<select_pair>()[0] = {1, 3};
    lock.As<select_pair>()[1] = {4, 8};
  }
  doc->background_list = lmAllocateNewRef(memory, sizeof(lm_background_rec), 1, 2, 1);
  {
    lm_background_rec record{};
    record.template_code = 5;
    record.bounds = {1, 1, 20, 30};
    record.picture = lmAllocateNewRef(memory, 1, 3, 0, 1);
    MemoryLock data(record.picture);
    std::memcpy(data.As<void>(), "pic", 3);
    MemoryLock lock(doc->background_list);
    lock.As<lm_background_rec>()[0] = record;
  }

  // The source link keeps its URL in short_url and carries its style indexes and spare values.
  lm_hyperlink source{};
  source.start = 0;
  source.end = 5;
  std::u16string url = u"http://a";
  std::copy(url.begin(), url.end(), source.short_url);
  source.current_style = 2;
  source.styles[0] = 2;
  source.styles[1] = 3;
  source.styles[2] = 4;
  source.id = 1;
  source.type = 0x10005;
  source.spare1 = 6;
  source.spare2 = -6;
  lm_hyperlink target{};
  target.start = 6;
  target.end = 9;
  std::u16string longUrl(70, u'u');
  // The target's URL is kept in a separate block, ending with a NUL, instead of in short_url.
  target.long_url = UnitsBlock(memory, longUrl + u'\0');
  target.id = 2;
  // Each list gets its link, then an empty link at text_size + 2 as its last entry.
  for (auto [list, link] : {std::pair{doc->source_links, source}, std::pair{doc->target_links, target}}) {
    SetMemorySize(list, 2);
    MemoryLock lock(list);
    lock.As<lm_hyperlink>()[0] = link;
    lock.As<lm_hyperlink>()[1] = lm_hyperlink{};
    lock.As<lm_hyperlink>()[1].start = lock.As<lm_hyperlink>()[1].end = doc->text_size + 2;
  }
}

// Compares only the chosen fields; a mismatch in one does not stop the checks that follow.
inline void ExpectSameScalars(const lorim_rec& a, const lorim_rec& b) {
  EXPECT_EQ(a.author, b.author);
  EXPECT_EQ(a.tab_base, b.tab_base);
  EXPECT_EQ(a.text_top, b.text_top);
  EXPECT_EQ(a.text_bottom, b.text_bottom);
  EXPECT_TRUE(std::equal(std::begin(a.saved_shorts), std::end(a.saved_shorts), std::begin(b.saved_shorts)));
  EXPECT_EQ(a.saved_values[1], b.saved_values[1]);
  EXPECT_EQ(a.saved_pairs[1].end, b.saved_pairs[1].end);
  EXPECT_EQ(a.scroll.h, b.scroll.h);
  EXPECT_EQ(a.scale.origin.h, b.scale.origin.h);
  EXPECT_EQ(a.given_scale, b.given_scale);
  EXPECT_EQ(b.device.scale.ratio, a.given_scale);  // the device does the scaling
  EXPECT_EQ(a.page_color.blue, b.page_color.blue);
  EXPECT_EQ(a.device.origin.h, b.device.origin.h);
  EXPECT_EQ(a.forced_break, b.forced_break);
  EXPECT_EQ(a.saved_values2[0], b.saved_values2[0]);
  EXPECT_EQ(a.direction, b.direction);
  EXPECT_EQ(a.default_named_style, b.default_named_style);
  EXPECT_EQ(a.type_value, b.type_value);
  EXPECT_EQ(a.unique_ctr, b.unique_ctr);
  // A save without line records writes the lines-not-stored bit on, and
  // the reader takes it.
  EXPECT_EQ(a.attributes & ~0x20008000u, b.attributes & ~0x20008000u);
}

// Joins the blocks' text, reading each pair of bytes low byte first; an odd last byte is dropped.
inline std::u16string TextOf(const lorim_rec& doc) {
  std::u16string text;
  for (const text_block& block : Records<text_block>(doc.text_blocks)) {
    std::vector<uint8_t> bytes = BytesOf(block.text);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
  }
  return text;
}

// ASSERT stops at a different block count, so the loop never indexes past either list.
inline void ExpectSameBlocks(const lorim_rec& a, const lorim_rec& b) {
  std::vector<text_block> x = Records<text_block>(a.text_blocks);
  std::vector<text_block> y = Records<text_block>(b.text_blocks);
  ASSERT_EQ(x.size(), y.size());
  for (size_t i = 0; i < x.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(x[i].begin, y[i].begin);
    EXPECT_EQ(x[i].end, y[i].end);
    EXPECT_EQ(x[i].first_line, y[i].first_line);
    EXPECT_EQ(x[i].line_count, y[i].line_count);
    EXPECT_EQ(x[i].bounds.bottom, y[i].bounds.bottom);
    EXPECT_EQ(x[i].last_line.bounds.right, y[i].last_line.bounds.right);
  }
  EXPECT_EQ(a.text_size, b.text_size);
  EXPECT_EQ(TextOf(a), TextOf(b));
}

// Compares only offset and index.
inline void ExpectSameRuns(memory_ref a, memory_ref b) {
  std::vector<style_run> x = Records<style_run>(a);
  std::vector<style_run> y = Records<style_run>(b);
  ASSERT_EQ(x.size(), y.size());
  for (size_t i = 0; i < x.size(); ++i) {
    EXPECT_EQ(x[i].offset, y[i].offset) << i;
    EXPECT_EQ(x[i].index, y[i].index) << i;
  }
}

inline void ExpectSameStyles(const lorim_rec& a, const lorim_rec& b) {
  std::vector<style_info> x = Records<style_info>(a.style_list);
  std::vector<style_info> y = Records<style_info>(b.style_list);
  ASSERT_EQ(x.size(), y.size());
  for (size_t i = 0; i < x.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(x[i].font_index, y[i].font_index);
    // Compares every style element but the last.
    EXPECT_TRUE(std::equal(x[i].styles, x[i].styles + LM_STYLE_ELEMENTS - 1, y[i].styles));
    EXPECT_EQ(x[i].point_size, y[i].point_size);
    EXPECT_EQ(x[i].aux_short_1, y[i].aux_short_1);
    EXPECT_TRUE(lmEqualColor(&x[i].fg_color, &y[i].fg_color));
    // Foreground colours are compared with lmEqualColor; for the background only the spare field
    // is compared.
    EXPECT_EQ(x[i].bg_color.spare, y[i].bg_color.spare);
    EXPECT_EQ(x[i].class_bits, y[i].class_bits);
    EXPECT_EQ(x[i].user_longs[2], y[i].user_longs[2]);
    EXPECT_EQ(x[i].aux_long_10, y[i].aux_long_10);
    EXPECT_EQ(x[i].small_caps_index, y[i].small_caps_index);
    EXPECT_EQ(x[i].use_count, y[i].use_count);
    EXPECT_EQ(BytesOf(x[i].user_data), BytesOf(y[i].user_data));
  }
}

inline void ExpectSamePars(const lorim_rec& a, const lorim_rec& b) {
  std::vector<par_info> x = Records<par_info>(a.par_list);
  std::vector<par_info> y = Records<par_info>(b.par_list);
  ASSERT_EQ(x.size(), y.size());
  for (size_t i = 0; i < x.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(x[i].justification, y[i].justification);
    EXPECT_EQ(x[i].indents.first_indent, y[i].indents.first_indent);
    EXPECT_EQ(x[i].tab_spacing, y[i].tab_spacing);
    // ASSERT first, so the tab loop stays within both lists.
    ASSERT_EQ(x[i].tab_count, y[i].tab_count);
    for (int t = 0; t < x[i].tab_count; ++t) {
      EXPECT_EQ(x[i].tabs[t].position, y[i].tabs[t].position);
      EXPECT_EQ(x[i].tabs[t].tab_value, y[i].tabs[t].tab_value);
    }
    EXPECT_EQ(x[i].table_values[14], y[i].table_values[14]);
    EXPECT_EQ(x[i].aux_par_long_6, y[i].aux_par_long_6);
    EXPECT_EQ(x[i].class_word, y[i].class_word);
    EXPECT_EQ(x[i].par_user_longs[7], y[i].par_user_longs[7]);
    EXPECT_EQ(x[i].aux_par_long_13, y[i].aux_par_long_13);
    EXPECT_EQ(x[i].use_count, y[i].use_count);
  }
}

inline void ExpectSameFonts(const lorim_rec& a, const lorim_rec& b) {
  std::vector<font_info> x = Records<font_info>(a.font_list);
  std::vector<font_info> y = Records<font_info>(b.font_list);
  ASSERT_EQ(x.size(), y.size());
  for (size_t i = 0; i < x.size(); ++i) {
    SCOPED_TRACE(i);
    // The names are compared under both modes, 0 and 1.
    EXPECT_TRUE(lmEqualFontNames(&x[i], &y[i], 0));
    EXPECT_TRUE(lmEqualFontNames(&x[i], &y[i], 1));
    EXPECT_EQ(x[i].aux_font_short_1, y[i].aux_font_short_1);
    EXPECT_EQ(x[i].aux_font_short_2, y[i].aux_font_short_2);
    EXPECT_EQ(x[i].code_page, y[i].code_page);
  }
}

// A link flattened for comparison: the current style first, then three styles, and the URL as a
// string wherever it was stored.
struct LinkView {
  int32_t start, end, id, type, spare1, spare2;
  int16_t styles[4];
  std::u16string url;
  bool operator==(const LinkView&) const = default;
};

inline std::vector<LinkView> Links(memory_ref list) {
  std::vector<LinkView> out;
  for (const lm_hyperlink& link : Records<lm_hyperlink>(list)) {
    LinkView view{link.start,
                  link.end,
                  link.id,
                  link.type,
                  link.spare1,
                  link.spare2,
                  {link.current_style, link.styles[0], link.styles[1], link.styles[2]},
                  {}};
    // A long URL is read up to its first zero unit. Otherwise short_url is read up to its first
    // zero or LM_SHORT_URL_UNITS units.
    if (link.long_url) {
      std::vector<uint8_t> bytes = BytesOf(link.long_url);
      for (size_t i = 0; i + 1 < bytes.size() && (bytes[i] || bytes[i + 1]); i += 2) {
        view.url.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
      }
    } else {
      for (int i = 0; i < LM_SHORT_URL_UNITS && link.short_url[i]; ++i) {
        view.url.push_back(static_cast<char16_t>(link.short_url[i]));
      }
    }
    out.push_back(view);
  }
  return out;
}

}  // namespace npoveq::richtext::objects::testing
