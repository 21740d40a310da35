// The export definitions of the equation exporters: what each symbol,
// template and fence turns into in plain text ("text.exp") and in the
// evaluator's syntax ("eval.exp").
//
// A definition file is read line by line through its text source (the file
// in the plug-in's directory, else the resource of that name in "eqdata"):
//
//   symbol lines             up to the first line starting "~template"
//   ~template...             (marker, kept in no section)
//   template lines           up to the first line starting "~fence"
//   ~fence...                (marker)
//   fence lines              to the end
//
// A definition line is a key, a TAB and the definition text; any further
// TAB in the text is dropped when it is used. In a definition text "~%"
// and a number stand for the template's parts in order (a fence's
// enclosed text, a grid's cells).
//
// The text sources pass over empty lines, so an empty line ends no
// section: a section ends only at its marker line or at the end.
#pragma once

#include <memory>

#include "base/StringList.h"
#include "base/UnicodeString.h"

namespace npoveq::equation {

class ExportTable {
 public:
  /// Reads the definition file of that name; a file (and resource) that
  /// cannot be opened leaves every section empty.
  explicit ExportTable(const shell::UnicodeString& fileName);
  ExportTable(const ExportTable&) = delete;
  ExportTable& operator=(const ExportTable&) = delete;

  /// The text of the last symbol or template line that starts with the key
  /// and a TAB, with every key + TAB and every TAB taken out of it; empty
  /// when no line starts so.
  shell::UnicodeString FindSymbolText(const shell::UnicodeString& key) const;
  shell::UnicodeString FindTemplateText(const shell::UnicodeString& key) const;
  /// The same over the fence lines, a line matching when it starts with the
  /// key itself (no TAB needed); every occurrence of the key is taken out.
  shell::UnicodeString FindFenceText(const shell::UnicodeString& key) const;

  const shell::StringList& Symbols() const { return symbols_; }
  const shell::StringList& Templates() const { return templates_; }
  const shell::StringList& Fences() const { return fences_; }

 private:
  shell::StringList symbols_;
  shell::StringList templates_;
  shell::StringList fences_;
};

/// The table of "text.exp" (plain text) or "eval.exp" (the evaluator's
/// syntax), read on the first call and kept until FreeExportTables.
ExportTable* GetTextExportTable();
ExportTable* GetEvalExportTable();
/// Deletes both tables; the next call of a getter reads its file again.
void FreeExportTables();

}  // namespace npoveq::equation
