// The equation globals, the data-text readers and the tables they fill,
// and the symbol lookups.
#include <algorithm>
#include <cstring>

#include "base/MessageBoxes.h"
#include "equation/EquationEngine.h"

namespace {

eq_globals gGlobals{};
eq_style_rec gStyles[EQ_STYLE_COUNT]{};

constexpr uint16_t kCR = 13;
constexpr uint16_t kLF = 10;
constexpr uint16_t kTab = 9;
constexpr uint16_t kEndOfText = 0xFFFF;

/// One line of the data text, closed with CR.
struct Line {
  uint16_t units[EQ_MAX_LINE + 1];
};

/// Takes the next line from the cursor. False at the end of the text (a
/// line the end of text closes is not used). The cursor never passes the
/// text's terminating 0, so later calls keep reporting the end.
bool ReadLine(const uint16_t** cursor, Line* line) {
  const uint16_t* at = *cursor;
  int taken = 0;
  for (;;) {
    const uint16_t c = *at;
    if (c == 0) {
      *cursor = at;
      return false;
    }
    ++at;
    if (c == kCR || c == kLF) {
      break;
    }
    if (taken == EQ_MAX_LINE - 1) {
      // The 512th character is dropped; what follows reads as a new line.
      break;
    }
    line->units[taken++] = c;
  }
  line->units[taken] = kCR;
  *cursor = at;
  return true;
}

/// Splits off the name into name (capacity units, zero-terminated when it
/// fits) and returns where the numbers start.
const uint16_t* SplitName(const uint16_t* at, uint16_t* name, int capacity) {
  int length = 0;
  for (; *at >= 32; ++at) {
    if (length < capacity - 1) {
      name[length++] = *at;
    }
  }
  name[length] = 0;
  if (*at != kCR) {
    ++at;  // the TAB (or other control character) after the name
  }
  while (*at == kTab) {
    ++at;
  }
  return at;
}

bool IsNumberPart(uint16_t c) { return c >= u'0' || c == u'-'; }

/// Reads the next number of the line; the line's CR is never passed, so a
/// line short of numbers reads 0 for the missing ones.
int32_t ReadNumber(const uint16_t** at) {
  const uint16_t* p = *at;
  while (*p != kCR && !IsNumberPart(*p)) {
    ++p;
  }
  uint32_t value = 0;
  bool negative = false;
  while (*p != kCR) {
    const uint16_t c = *p++;
    if (!IsNumberPart(c)) {
      break;
    }
    if (c == u'-') {
      negative = true;
    } else {
      value = value * 10u + (c & 15u);
    }
  }
  *at = p;
  return static_cast<int32_t>(negative ? 0u - value : value);
}

/// Reads a line and splits off its name. 1: numbers follow at *numbers;
/// 0: end of text, blank or separator line (the name buffer says which).
int16_t ReadNamedLine(const uint16_t** cursor, uint16_t* name, int capacity, Line* line,
                      const uint16_t** numbers) {
  if (!ReadLine(cursor, line)) {
    return -1;
  }
  if (line->units[0] < 32) {
    name[0] = kLF;
    return 0;
  }
  *numbers = SplitName(line->units, name, capacity);
  return name[0] == u'-' ? 0 : 1;
}

/// The symbol records that were loaded, locked while the view lives.
class SymbolView {
 public:
  SymbolView() : table_(gGlobals.symbol_table) {
    if (table_) {
      records_ = static_cast<const eq_symbol_rec*>(UseMemory(table_));
      count_ = GetMemorySize(table_);
    }
  }
  ~SymbolView() {
    if (table_) {
      UnuseMemory(table_);
    }
  }
  SymbolView(const SymbolView&) = delete;
  SymbolView& operator=(const SymbolView&) = delete;

  const eq_symbol_rec* begin() const { return records_; }
  const eq_symbol_rec* end() const { return records_ + count_; }

 private:
  memory_ref table_;
  const eq_symbol_rec* records_ = nullptr;
  int32_t count_ = 0;
};

/// Exact comparison of two zero-terminated names, the stored one at most
/// EQ_SYMBOL_NAME_UNITS long.
bool SameName(const uint16_t* stored, const uint16_t* name) {
  for (int i = 0; i < EQ_SYMBOL_NAME_UNITS; ++i) {
    if (stored[i] != name[i]) {
      return false;
    }
    if (stored[i] == 0) {
      return true;
    }
  }
  return false;
}

/// A malformed data text: shown and logged; the start-up carries on without
/// the engine.
void ReportBadData(const char* message) {
  npoveq::shell::LogMessage("%s\n", message);
  npoveq::shell::ReportError("%s", message);
}

}  // namespace

extern "C" {

eq_globals* GetEQGlobalsPtr(void) { return &gGlobals; }

const eq_style_rec* eqGetStyleTable(void) { return gStyles; }

const char16_t* eqFontNameForNumber(int16_t font_number) {
  switch (font_number) {
    case 7:
      return u"OVEQS";
    case 8:
      return u"OVEQA";
    case 9:
    case 11:
      return u"OVEQM";
    default:
      return u"";
  }
}

int16_t eqGetGlobalsStyles(const uint16_t** cursor, uint16_t* name, int32_t* value1, int16_t* value2,
                           int16_t* value3, int16_t* value4, int16_t* value5, int16_t* value6) {
  Line line;
  const uint16_t* at = nullptr;
  const int16_t read = ReadNamedLine(cursor, name, EQ_STYLE_NAME_UNITS, &line, &at);
  if (read != 1) {
    return 0;
  }
  *value1 = ReadNumber(&at);
  *value2 = static_cast<int16_t>(ReadNumber(&at));
  *value3 = static_cast<int16_t>(ReadNumber(&at));
  *value4 = static_cast<int16_t>(ReadNumber(&at));
  *value5 = static_cast<int16_t>(ReadNumber(&at));
  *value6 = static_cast<int16_t>(ReadNumber(&at));
  return 1;
}

int16_t eqGetGreekSymbols(const uint16_t** cursor, uint16_t* name, int16_t* value1, int16_t* value2,
                          int32_t* value3, int32_t* value4) {
  Line line;
  const uint16_t* at = nullptr;
  const int16_t read = ReadNamedLine(cursor, name, EQ_SYMBOL_NAME_UNITS, &line, &at);
  if (read < 0) {
    name[0] = kEndOfText;
    return 0;
  }
  if (read == 0) {
    return 0;
  }
  *value1 = static_cast<int16_t>(ReadNumber(&at));
  *value2 = static_cast<int16_t>(ReadNumber(&at));
  *value3 = ReadNumber(&at);
  *value4 = ReadNumber(&at);
  return 1;
}

int16_t eqInitGreekTable(const uint16_t** cursor, eq_globals* globals) {
  lmm_globals* memory =
      globals->engine_globals ? globals->engine_globals->mem_globals : globals->memory_globals;
  const memory_ref table =
      memory ? lmAllocateNewRef(memory, sizeof(eq_symbol_rec), EQ_SYMBOL_TABLE_RECORDS, 0, 0) : 0;
  globals->symbol_table = table;
  if (!table) {
    if (globals->memory_globals) {
      lmFailure(globals->memory_globals, -1000, 1);
    }
    return 0;
  }
  // Style lines.
  int styles = 0;
  while (styles < EQ_STYLE_COUNT) {
    uint16_t name[EQ_STYLE_NAME_UNITS]{};
    int32_t first = 0;
    int16_t values[5]{};
    if (globals->style_reader(cursor, name, &first, &values[0], &values[1], &values[2], &values[3],
                              &values[4])) {
      name[EQ_STYLE_NAME_UNITS - 1] = 0;
      int length = 0;
      while (name[length]) {
        if (name[length] == u'_') {
          name[length] = u' ';
        }
        ++length;
      }
      while (length > 0 && name[length - 1] == u' ') {
        name[--length] = 0;
      }
      eq_style_rec& style = gStyles[styles++];
      std::memset(&style, 0, sizeof style);
      std::copy_n(name, length, style.name);
      style.value2 = values[0];
      style.value3 = values[1];
      style.value4 = values[2];
      style.value5 = values[3];
      style.value6 = values[4];
    } else if (name[0] != kLF) {
      break;
    }
  }
  const auto fail = [&](const char* message) -> int16_t {
    ReportBadData(message);
    DisposeMemory(table);
    globals->symbol_table = 0;
    return 0;
  };
  if (styles < EQ_STYLE_COUNT) {
    return fail("wrong number of styles in eqInitGreekTable");
  }
  // Symbol lines; blank and separator lines count toward the limit too.
  int32_t loaded = 0;
  int lines = 0;
  while (lines < EQ_SYMBOL_TABLE_RECORDS) {
    uint16_t name[EQ_SYMBOL_NAME_UNITS]{};
    int16_t fontChar = 0;
    int16_t fontNumber = 0;
    int32_t unicode = 0;
    int32_t id = 0;
    const int16_t read = globals->symbol_reader(cursor, name, &fontChar, &fontNumber, &unicode, &id);
    if (read) {
      eq_symbol_rec record{};
      for (int i = 0; i < EQ_SYMBOL_NAME_UNITS - 1 && name[i]; ++i) {
        record.name[i] = name[i];
      }
      record.font_char = static_cast<uint16_t>(fontChar);
      record.font_number = fontNumber;
      record.unicode = static_cast<uint32_t>(unicode);
      record.symbol_id = id;
      static_cast<eq_symbol_rec*>(UseMemory(table))[loaded++] = record;
      UnuseMemory(table);
    } else if (name[0] != kLF && name[0] != u'-') {
      break;
    }
    ++lines;
  }
  if (lines >= EQ_SYMBOL_TABLE_RECORDS) {
    return fail("To many symbols in eqInitGreekTable");
  }
  // Only the loaded records belong to the table.
  SetMemorySize(table, loaded);
  return 1;
}

int16_t InitEQLibs(const uint16_t* data_text, eq_globals* globals, lmm_globals* memory, lm_globals* engine) {
  if (!globals) {
    if (memory) {
      lmFailure(memory, -1000, -1000);
    }
    return 0;
  }
  globals->memory_globals = memory;
  globals->engine_globals = engine;
  if (!globals->style_reader) {
    globals->style_reader = eqGetGlobalsStyles;
  }
  if (!globals->symbol_reader) {
    globals->symbol_reader = eqGetGreekSymbols;
  }
  if (!data_text) {
    globals->loaded = 0;
    return 0;
  }
  const uint16_t* cursor = data_text;
  globals->loaded = eqInitGreekTable(&cursor, globals);
  return globals->loaded ? 1 : 0;
}

void CloseEQLibs(eq_globals* globals) {
  if (!globals) {
    return;
  }
  // Forgotten with the table, so no lookup reads freed memory and a later
  // start builds the tables again.
  if (globals->symbol_table) {
    DisposeMemory(globals->symbol_table);
    globals->symbol_table = 0;
  }
  globals->loaded = 0;
}

uint32_t eqTranslateGreekChar(const uint16_t* name) {
  if (!name) {
    return 0;
  }
  SymbolView symbols;
  for (const eq_symbol_rec& symbol : symbols) {
    if (SameName(symbol.name, name)) {
      return symbol.unicode;
    }
  }
  return 0;
}

const eq_symbol_rec* eqTranslateUnicodeChar(uint16_t unicode) {
  SymbolView symbols;
  for (const eq_symbol_rec& symbol : symbols) {
    if (symbol.unicode == unicode) {
      return &symbol;
    }
  }
  return nullptr;
}

void eqFindSymbolNameForID(lm_ref, int32_t symbol_id, uint16_t* name) {
  name[0] = 0;
  SymbolView symbols;
  for (const eq_symbol_rec& symbol : symbols) {
    if (symbol.symbol_id == symbol_id) {
      std::copy_n(symbol.name, EQ_SYMBOL_NAME_UNITS, name);
      return;
    }
  }
}

void eqFindSymbolIDForNameFor(lm_ref, int32_t* symbol_id, const uint16_t* name) {
  if (!name) {
    return;
  }
  SymbolView symbols;
  for (const eq_symbol_rec& symbol : symbols) {
    if (SameName(symbol.name, name)) {
      *symbol_id = symbol.symbol_id;
      return;
    }
  }
}

}  // extern "C"
