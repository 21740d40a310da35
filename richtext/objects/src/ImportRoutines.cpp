// What every translator uses beside the import itself: the translator
// record, recognising a file's kind from its first bytes, the font map,
// file names and the error log.
#include <algorithm>
#include <array>
#include <cstring>

#include "EmbedInt.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimTranslators.h"
#include "richtext/windows/LorimWindows.h"

using namespace npoveq::richtext;

namespace {

// Upper bound on how many bytes the HTML check scans from the start position, and the size of its
// stack buffer.
constexpr int32_t kHtmlScanBytes = 1024;

/// Reads up to wanted bytes at position into out; the number of bytes the
/// proc handed back (0 when it failed without saying how many).
int32_t ReadHead(intptr_t file, lm_io_proc proc, int32_t position, uint8_t* out, int32_t wanted) {
  // Verb 0 is the read; position and count are passed by pointer, so copies keep the caller's
  // position unchanged.
  int32_t at = position;
  int32_t count = wanted;
  int32_t result = proc(out, 0, &at, &count, file);
  // A failure that leaves count at the requested size counts as nothing read, while a failure with
  // a smaller count keeps it: asking 6 bytes of a 4-byte file yields 4.
  if (result != 0 && count == wanted) {
    count = 0;
  }
  // Keeps the result within 0..wanted even if the proc reports a negative or oversized count.
  return std::clamp(count, 0, wanted);
}

/// The proc's closing call, which every verifier ends with.
void CloseHead(intptr_t file, lm_io_proc proc, int32_t position) {
  // Verb 3 with a zero size, called at the start position the verifier began from.
  int32_t at = position;
  int32_t none = 0;
  proc(nullptr, 3, &at, &none, file);
}

// The head buffer is 6 bytes, so a prefix longer than 6 could never match; read errors are folded
// into LM_ERR_BAD_FILE rather than reported.
int16_t VerifyPrefix(intptr_t file, lm_io_proc proc, int32_t position, const char* prefix) {
  proc = proc ? proc : lmOSReadProc;
  std::array<uint8_t, 6> head{};
  int32_t got = ReadHead(file, proc, position, head.data(), static_cast<int32_t>(head.size()));
  size_t n = std::strlen(prefix);
  // Checking got first means the zero-filled bytes past a short read are never compared against
  // the prefix.
  bool match = static_cast<size_t>(got) >= n && std::memcmp(head.data(), prefix, n) == 0;
  // Runs on a match and a mismatch alike.
  CloseHead(file, proc, position);
  return match ? 0 : LM_ERR_BAD_FILE;
}

// ASCII-only case folding: 'A' (65) becomes 'a' (97), and every other unit, letters beyond ASCII
// included, is unchanged.
char16_t Folded(uint16_t c) { return static_cast<char16_t>(c >= u'A' && c <= u'Z' ? c + 32 : c); }

}  // namespace

extern "C" {

// Keeps any text and records blocks the record already has, allocates the missing ones, then
// resets every other field to zero and copies in the globals' default style, paragraph and font.
void lmInitTranslatorRec(lm_globals* globals, lm_translator_rec* rec) {
  lmm_globals* memory = globals->mem_globals;
  memory_ref text = rec->text;
  memory_ref records = rec->records;
  if (!text) {
    text = MemoryAllocClearID(memory, 2, LM_TRANSLATOR_BUFFER_UNITS, 0, 0);
  }
  if (!records) {
    // If allocating records fails, text is freed only when it was made here, and the failure is
    // raised again, so rec itself is never touched.
    Protected(
        memory, [&] { records = MemoryAllocClearID(memory, 4, 0, 16, 0); },
        [&](const EngineFailure& failure) {
          // Nothing made here outlives the failure.
          if (text != rec->text) {
            DisposeNonNilMemory(text);
          }
          Raise(memory, failure.code, failure.info);
        });
  } else {
    // A reused records block is emptied rather than replaced.
    SetMemorySize(records, 0);
  }
  *rec = lm_translator_rec{};
  // Has to follow the reset just above, which zeroes the two block references along with
  // everything else.
  rec->text = text;
  rec->records = records;
  rec->style = globals->default_style;
  rec->par = globals->default_par;
  rec->font = globals->default_font;
}

void lmDisposeTranslatorRec(lm_translator_rec* rec) {
  DisposeNonNilMemory(rec->text);
  DisposeNonNilMemory(rec->records);
  // Zeroed so a later lmInitTranslatorRec allocates new blocks instead of reusing freed ones.
  rec->text = rec->records = 0;
}

int16_t lmVerifyRTF(intptr_t file, lm_io_proc proc, int32_t position) {
  return VerifyPrefix(file, proc, position, "{\\rtf");
}

int16_t lmVerifyGIF(intptr_t file, lm_io_proc proc, int32_t position) {
  return VerifyPrefix(file, proc, position, "GIF");
}

int16_t lmVerifyHTML(intptr_t file, lm_io_proc proc, int32_t position) {
  proc = proc ? proc : lmOSReadProc;
  int32_t size = 0;
  int32_t at = position;
  int32_t none = 0;
  int32_t wanted = kHtmlScanBytes;
  // Verb 2 asks for the file size; on success only the bytes between position and the end are
  // read, e.g. size 300 at position 100 gives 200, and on failure the full 1024 are tried.
  if (proc(&size, 2, &at, &none, file) == 0) {
    wanted = std::clamp(size - position, 0, kHtmlScanBytes);
  }
  std::array<uint8_t, kHtmlScanBytes> head{};
  // Only what the proc handed back is looked at, whatever lies beyond.
  int32_t got = ReadHead(file, proc, position, head.data(), wanted);
  int16_t verdict = LM_ERR_BAD_FILE;
  const uint8_t* begin = head.data();
  const uint8_t* end = begin + got;
  // Only the first '<' in the scanned bytes is examined.
  const uint8_t* open = std::find(begin, end, uint8_t{'<'});
  if (open != end) {
    // "<!--" needs four bytes starting at the '<'.
    if (end - open >= 4 && std::memcmp(open + 1, "!--", 3) == 0) {
      verdict = 0;
    } else if (end - open > 2 && std::find(open + 2, end, uint8_t{'>'}) != end) {
      // A tag: something between the two signs.
      verdict = 0;
    }
  }
  CloseHead(file, proc, position);
  return verdict;
}

// The tests run in a fixed order, native, RTF, GIF, HTML, and all start from the same position;
// anything none of them accepts is reported as plain text, never as an error.
int16_t lmDetermineFileType(intptr_t file, lm_io_proc proc, int32_t position) {
  proc = proc ? proc : lmOSReadProc;
  if (lmVerifyFile(file, proc, position) == 0) {
    return LM_FILE_KIND_NATIVE;
  }
  if (lmVerifyRTF(file, proc, position) == 0) {
    return LM_FILE_KIND_RTF;
  }
  if (lmVerifyGIF(file, proc, position) == 0) {
    return LM_FILE_KIND_GIF;
  }
  if (lmVerifyHTML(file, proc, position) == 0) {
    return LM_FILE_KIND_HTML;
  }
  return LM_FILE_KIND_TEXT;
}

// Matches name against the part of entry before '[', where a '*' ends the comparison early so any
// name with that beginning matches; the result is the index just past '[', or 0 for no match or no
// '['. "Arial" against "Arial[Helvetica" stops at i=5 and returns 6; "Arial" against "Ar*[X"
// breaks at i=2, walks on to '[' at 3 and returns 4.
int16_t lmCompareFontTable(const uint16_t* name, const uint16_t* entry) {
  if (!name || !entry) {
    return 0;
  }
  int32_t i = 0;
  for (;; ++i) {
    uint16_t e = entry[i];
    if (e == u'*') {
      break;
    }
    if (e == u'[' || e == 0) {
      // Without a '*', the name must end exactly where the entry's name part ends.
      if (name[i] != 0) {
        return 0;
      }
      break;
    }
    if (name[i] != e) {
      return 0;
    }
  }
  // The replacement begins after the entry's "[".
  while (entry[i] && entry[i] != u'[') {
    ++i;
  }
  // The result is returned as int16_t, so an index above INT16_MAX counts as no match.
  if (entry[i] != u'[' || i + 1 > INT16_MAX) {
    return 0;
  }
  return static_cast<int16_t>(i + 1);
}

// Only the last component, after the final separator, is cut to maximum units; the cut units are
// zeroed and the new length returned. "dir/abcdef" with maximum 3 and '/' gives start 4 and
// returns 7, leaving "dir/abc".
int32_t lmTruncateFileName(uint16_t* name, int32_t length, int32_t maximum, uint16_t separator) {
  if (!name || length <= 0 || maximum < 0) {
    return std::max(length, 0);
  }
  int32_t start = length;
  // With no separator start reaches 0 and the whole name is one component.
  while (start > 0 && name[start - 1] != separator) {
    --start;
  }
  if (length - start <= maximum) {
    return length;
  }
  std::fill(name + start + maximum, name + length, uint16_t{0});
  return start + maximum;
}

// The extension is expected to include its dot, since it is compared with the name from the dot
// onward. "a.TXT" with ".txt" matches case-folded and is returned unchanged as 5 with *dot 1;
// "a.doc" with ".txt" is overwritten from index 1. name must have room for begin plus
// extension_length units.
int32_t lmSetFileExtension(uint16_t* name, int32_t length, const uint16_t* extension,
                           int32_t extension_length, int32_t* dot, const uint16_t* accepted) {
  length = std::max(length, 0);
  extension_length = extension ? std::max(extension_length, 0) : 0;
  int32_t at = length;
  while (at > 0 && name[at - 1] != u'.') {
    --at;
  }
  // Without a dot old equals length, so the new extension is appended.
  int32_t old = at > 0 ? at - 1 : length;  // where the present extension begins
  auto equalFolded = [](const uint16_t* a, const uint16_t* b, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
      if (Folded(a[k]) != Folded(b[k])) {
        return false;
      }
    }
    return true;
  };
  if (old < length && length - old == extension_length &&
      equalFolded(name + old, extension, extension_length)) {
    if (dot) {
      *dot = old;
    }
    return length;
  }
  bool replace = old < length;
  if (replace && accepted) {
    // Only an extension the list knows is replaced; any other stays.
    replace = false;
    int32_t n = length - old;
    // accepted is a run of dot-led items such as ".htm.html"; available counts an item's units up
    // to the next dot or the end, and the name's extension must match that item's first n units,
    // case-folded.
    for (const uint16_t* p = accepted; *p && !replace; ++p) {
      if (*p != u'.') {
        continue;
      }
      int32_t available = 0;
      while (p[available] && (available == 0 || p[available] != u'.')) {
        ++available;
      }
      replace = available >= n && equalFolded(p, name + old, n);
    }
  }
  int32_t begin = replace ? old : length;
  std::copy(extension, extension + extension_length, name + begin);
  if (dot) {
    *dot = begin;
  }
  return begin + extension_length;
}

void lmInsertErrorLog(lm_ref doc, memory_ref log, int16_t code, int32_t value, int32_t value2, int32_t value3,
                      const uint16_t* text, int16_t unique) {
  if (!log) {
    return;
  }
  lm_error_entry entry{};
  entry.code = code;
  entry.value = value;
  entry.doc = doc;
  entry.value2 = value2;
  entry.value3 = value3;
  for (int32_t i = 0; text && i < LM_ERROR_TEXT_UNITS && text[i]; ++i) {
    entry.text[i] = text[i];
  }
  // Duplicates are judged by code and text alone; doc and the three values are not compared.
  if (unique) {
    int32_t count = GetMemorySize(log);
    MemoryLock lock(log);
    const auto* entries = lock.As<lm_error_entry>();
    for (int32_t i = 0; i < count; ++i) {
      if (entries[i].code == code &&
          std::equal(entry.text, entry.text + LM_ERROR_TEXT_UNITS + 1, entries[i].text)) {
        return;
      }
    }
  }
  *static_cast<lm_error_entry*>(AppendMemory(log, 1, 0)) = entry;
  UnuseMemory(log);
}

// Reads cache_file through a DocLock on the document.
int32_t lmGetCacheFileRef(lm_ref doc) { return npoveq::richtext::objects::DocLock(doc)->cache_file; }

}  // extern "C"
