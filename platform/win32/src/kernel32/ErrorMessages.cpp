// FormatMessageW: the system's texts for the Win32 error codes the layer
// reports, in the system language (English), each ending in CR LF.
#include "win32/WinBase.h"

#include "win32/LayerConfig.h"
#include "win32/WinReg.h"
#include "win32/WinVer.h"

#include <cassert>
#include <string_view>

namespace {

// Holds the text without its trailing CR LF; FormatMessageW appends the CR LF when it copies the
// text out.
struct ErrorText {
  DWORD code;
  std::u16string_view text;
};

// FormatMessageW searches this table from the start and stops at the first entry whose code
// matches. A code listed twice would therefore only ever show its first text. A code missing from
// the table makes the call fail with ERROR_MR_MID_NOT_FOUND. None of the texts holds a % insert,
// so the insert flags change nothing here.
constexpr ErrorText kTexts[] = {
    {ERROR_SUCCESS, u"The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, u"Incorrect function."},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file."},
    {ERROR_ACCESS_DENIED, u"Access is denied."},
    {ERROR_INVALID_HANDLE, u"The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, u"Not enough storage is available to process this command."},
    {ERROR_INVALID_DATA, u"The data is invalid."},
    {ERROR_OUTOFMEMORY, u"Not enough storage is available to complete this operation."},
    {ERROR_NO_MORE_FILES, u"There are no more files."},
    {ERROR_WRITE_FAULT, u"The system cannot write to the specified device."},
    {ERROR_READ_FAULT, u"The system cannot read from the specified device."},
    {ERROR_SHARING_VIOLATION,
     u"The process cannot access the file because it is being used by another process."},
    {ERROR_HANDLE_EOF, u"Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, u"The request is not supported."},
    {ERROR_FILE_EXISTS, u"The file exists."},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
    {ERROR_BUFFER_OVERFLOW, u"The file name is too long."},
    {ERROR_DISK_FULL, u"There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, u"This function is not supported on this system."},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, u"The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, u"The specified procedure could not be found."},
    {ERROR_DIR_NOT_EMPTY, u"The directory is not empty."},
    {ERROR_NOT_LOCKED, u"The segment is already unlocked."},
    {ERROR_BAD_PATHNAME, u"The specified path is invalid."},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists."},
    {ERROR_ENVVAR_NOT_FOUND, u"The system could not find the environment option that was entered."},
    {ERROR_MORE_DATA, u"More data is available."},
    {ERROR_NO_MORE_ITEMS, u"No more data is available."},
    {ERROR_DIRECTORY, u"The directory name is invalid."},
    {ERROR_NOT_OWNER, u"Attempt to release mutex not owned by caller."},
    {ERROR_INVALID_FLAGS, u"Invalid flags."},
    {ERROR_BADDB, u"The configuration registry database is corrupt."},
    {ERROR_BADKEY, u"The configuration registry key is invalid."},
    {ERROR_CANTOPEN, u"The configuration registry key could not be opened."},
    {ERROR_CANTREAD, u"The configuration registry key could not be read."},
    {ERROR_CANTWRITE, u"The configuration registry key could not be written."},
    {ERROR_KEY_DELETED, u"Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_NO_UNICODE_TRANSLATION,
     u"No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_INVALID_WINDOW_HANDLE, u"Invalid window handle."},
    {ERROR_INVALID_MENU_HANDLE, u"Invalid menu handle."},
    {ERROR_CANNOT_FIND_WND_CLASS, u"Cannot find window class."},
    {ERROR_CLASS_ALREADY_EXISTS, u"Class already exists."},
    {ERROR_CLASS_DOES_NOT_EXIST, u"Class does not exist."},
    {ERROR_CLASS_HAS_WINDOWS, u"Class still has open windows."},
    {ERROR_INVALID_INDEX, u"Invalid index."},
    {ERROR_CLIPBOARD_NOT_OPEN, u"Thread does not have a clipboard open."},
    {ERROR_TIMEOUT, u"This operation returned because the timeout period expired."},
    {ERROR_RESOURCE_DATA_NOT_FOUND, u"The specified image file did not contain a resource section."},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, u"The specified resource type cannot be found in the image file."},
    {ERROR_RESOURCE_LANG_NOT_FOUND, u"The specified resource language ID cannot be found in the image file."},
};

/// The languages whose texts the system has: any (0), neutral and the
/// default languages, and English.
bool HasLanguage(DWORD language) {
  // Zero and the neutral, system-default and user-default ids are all accepted at once, before any
  // specific language is looked at.
  if (language == 0 || language == MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT) ||
      language == LOCALE_SYSTEM_DEFAULT || language == LOCALE_USER_DEFAULT)
    return true;
  // Every English sublanguage passes on its primary id alone. The only other id that passes is the
  // configured system language, and it is given these same English texts.
  return PRIMARYLANGID(language) == LANG_ENGLISH ||
         language == npoveq::win32::GetVersionConfig().systemLanguage;
}

}  // namespace

// The source pointer and the argument list are ignored, because every text comes from kTexts. The
// return value counts the WCHARs written, not counting the terminator; it is 0 on any failure,
// with the reason in the last error.
extern "C" DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD languageId, LPWSTR buffer,
                                DWORD size, void*) {
  // IGNORE_INSERTS and ARGUMENT_ARRAY are accepted but have no effect. Any other flag, such as a
  // request to allocate the buffer, is refused.
  constexpr DWORD kKnown =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY;
  // The assert fires only on bad flags; a null buffer by itself fails quietly. In builds without
  // asserts, bad flags also fail with ERROR_INVALID_PARAMETER.
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & ~kKnown) || !buffer) {
    assert((flags & FORMAT_MESSAGE_FROM_SYSTEM) && !(flags & ~kKnown) && "FormatMessageW: unhandled flag");
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The language is checked before the code is looked up, so a language that is not accepted fails
  // even when the code is known.
  if (!HasLanguage(languageId)) {
    SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
    return 0;
  }
  for (const ErrorText& entry : kTexts) {
    if (entry.code != messageId) continue;
    // size is counted in WCHARs and has to leave room for the terminator.
    std::u16string text = std::u16string(entry.text) + u"\r\n";
    // Example: "Invalid flags." has 14 characters, which becomes 16 with CR LF. It needs a size of
    // at least 17, and the call then returns 16.
    if (size < text.size() + 1) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return DWORD(text.size());
  }
  // Every code that is not in kTexts ends here.
  SetLastError(ERROR_MR_MID_NOT_FOUND);
  return 0;
}
