// The plug-in's glue to the GUI toolkit: process-wide start-up and shutdown
// of the toolkit with its resource file and error texts, and the toolkit
// window "Win1" hosted inside the browser's window.
#pragma once

#include "base/HighResolutionOutput.h"
#include "win32/WinTypes.h"

namespace npoveq::toolkit {
class Window;
}

namespace npoveq::shell {

/// The module name the plug-in starts the toolkit with.
inline constexpr char kToolkitModuleName[] = "npOVEQPlugin";

/// On the first call of the process: every toolkit module, the default
/// hooks and the home directory beside the named module. On every call:
/// OpenToolkitResources.
void ToolkitStartup(const char* moduleName);
/// Counted: only the first call opens the resource library "PluginLib"
/// from "<module>.DAT" in the toolkit's home directory and hands the error
/// texts to the toolkit.
void OpenToolkitResources(const char* moduleName);
/// Lowers the count; at zero releases the resources and shuts the toolkit
/// modules down. Every call then brings the toolkit's windows up to date.
void ToolkitShutdown();
/// The toolkit's home directory becomes the directory of the loaded module
/// of that name; left as it was when no such module is loaded.
void SetToolkitModuleDirectory(const char* moduleName);
/// The texts of module "Err" go to the toolkit's native error dialogs.
void SetToolkitErrorTexts();
/// How many OpenToolkitResources calls are not yet matched by a shutdown.
int ToolkitResourceOpens();

/// Window "Win1" of module "RMod1", realised, hosted in the browser window
/// and placed over it; null (reported by the toolkit) when it cannot be
/// loaded.
toolkit::Window* CreateToolkitWindowIn(HWND browserWindow);
/// Places the toolkit window over the browser window's screen rectangle
/// (its native window's when browserWindow is null).
void PlaceToolkitWindow(toolkit::Window* window, HWND browserWindow = nullptr);
/// Hosts the toolkit window in another browser window and places it there.
void MoveToolkitWindowTo(toolkit::Window* window, HWND browserWindow);
/// Gives the toolkit window its own native window back, deletes it and
/// brings the toolkit's windows up to date.
void DetachToolkitWindow(toolkit::Window* window);

}  // namespace npoveq::shell
