// Export definition tables: three sections of definition lines and the
// lookups over them.
#include "textservices/ExportTable.h"

#include "model/TextSource.h"

namespace npoveq::equation {
namespace {

const shell::UnicodeString kTemplateMarker("~template");
const shell::UnicodeString kFenceMarker("~fence");
const shell::UnicodeString kTab(u'\t');

ExportTable* textTable = nullptr;
ExportTable* evalTable = nullptr;

// The last line of the section (the file's last definition) that starts
// with the prefix, with every prefix and every TAB taken out.
shell::UnicodeString FindLast(const shell::StringList& section, const shell::UnicodeString& prefix) {
  if (prefix.IsEmpty()) return shell::UnicodeString();
  for (int32_t i = section.Count() - 1; i >= 0; --i) {
    const shell::UnicodeString& line = section.At(i);
    if (!line.StartsWith(prefix)) continue;
    shell::UnicodeString text(line);
    text.Replace(prefix, shell::UnicodeString(), /*all=*/true);
    text.Replace(kTab, shell::UnicodeString(), /*all=*/true);
    return text;
  }
  return shell::UnicodeString();
}

shell::UnicodeString WithTab(const shell::UnicodeString& key) {
  shell::UnicodeString prefix(key);
  prefix.Append(kTab);
  return prefix;
}

}  // namespace

ExportTable::ExportTable(const shell::UnicodeString& fileName) {
  std::unique_ptr<model::TextSource> source = model::OpenEqDataFile(fileName.SystemText());
  if (!source) return;
  shell::StringList* section = &symbols_;
  // An empty line is the end: the sources pass over empty lines.
  for (shell::UnicodeString line = source->ReadLine(); !line.IsEmpty(); line = source->ReadLine()) {
    if (section == &symbols_ && line.StartsWith(kTemplateMarker)) {
      section = &templates_;
      continue;
    }
    if (section == &templates_ && line.StartsWith(kFenceMarker)) {
      section = &fences_;
      continue;
    }
    section->Append(line);
  }
}

shell::UnicodeString ExportTable::FindSymbolText(const shell::UnicodeString& key) const {
  return FindLast(symbols_, WithTab(key));
}

shell::UnicodeString ExportTable::FindTemplateText(const shell::UnicodeString& key) const {
  return FindLast(templates_, WithTab(key));
}

shell::UnicodeString ExportTable::FindFenceText(const shell::UnicodeString& key) const {
  return FindLast(fences_, key);
}

ExportTable* GetTextExportTable() {
  if (!textTable) textTable = new ExportTable(shell::UnicodeString("text.exp"));
  return textTable;
}

ExportTable* GetEvalExportTable() {
  if (!evalTable) evalTable = new ExportTable(shell::UnicodeString("eval.exp"));
  return evalTable;
}

void FreeExportTables() {
  delete textTable;
  textTable = nullptr;
  delete evalTable;
  evalTable = nullptr;
}

}  // namespace npoveq::equation
