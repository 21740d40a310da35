// The COM layer's test interface: counts of what is alive, the answers a
// headless host gives to modal forms, the exports of a built library, and a
// reset between tests. Used by tests, tools and the container stand-in,
// never by system code.
#pragma once

#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace npoveq::com::testing {

/// Unloads the servers that can go, zeroes the initialisation counts,
/// forgets the modal handler and record, and puts the URL limits back to
/// their defaults. Objects still alive stay alive.
void ResetComLayer();

/// The most body bytes a URL download or WinInet request takes (default
/// 64 MiB; 0 restores it). A longer reply fails and leaves no file.
void SetDownloadLimit(std::uint64_t bytes);
/// The time after which a request stops reading: it fails at the first
/// receive once this much time has passed since its connection began (each
/// receive itself is bounded by the socket timeout). Default 10 minutes;
/// 0 restores it.
void SetRequestTimeLimit(int milliseconds);

int ComInitializeCount();
int OleInitializeCount();
/// Servers loaded through CoGetClassObject and not yet unloaded.
std::size_t LoadedServerCount();
long LiveStrings();
long LiveTaskBlocks();

/// A form shown modally: its window, caption, the captions of its controls
/// in tab order, and the result it ended with.
struct ModalDialog {
  HWND window = nullptr;
  std::u16string caption;
  std::vector<std::u16string> texts;
  int result = 0;
};
/// Answers a modal form for the user once its queued messages are done:
/// a modal result, or 0 to let the default button (or cancel) decide. It
/// may also click the form's buttons or save a picture of it.
using ModalHandler = std::function<int(HWND dialog)>;
void SetModalHandler(ModalHandler handler);
std::vector<ModalDialog> ModalDialogs();

/// The names of the symbols an ELF shared library defines in its dynamic
/// symbol table (functions and data, global and weak), from its bytes;
/// false with error set when the bytes are not such a library.
bool ReadExportedSymbols(std::span<const std::uint8_t> bytes, std::vector<std::string>* names,
                         std::string* error);
bool ExportedSymbols(const std::string& path, std::vector<std::string>* names, std::string* error);
/// A minimal 64-bit ELF shared library whose dynamic symbol table defines
/// the given functions, for tests and seeds of the reader above.
std::vector<std::uint8_t> MinimalSharedLibrary(const std::vector<std::string>& functions);

}  // namespace npoveq::com::testing
