// The address a finished test sends the browser to ("doneurl"). The page
// names it, so it may not run script in the page or open a local file
// outside the plug-in's own directory.
#pragma once

#include <string_view>

namespace npoveq::delivery {

/// Whether the browser may be sent to url: a relative address (the browser
/// resolves it against the page), an http or https address, or a file
/// address of a file inside pluginDirectory. Addresses with control
/// characters or blanks at either end, other schemes ("javascript:"),
/// "//" addresses and files elsewhere are refused.
bool IsAllowedDoneUrl(std::string_view url, std::string_view pluginDirectory);

}  // namespace npoveq::delivery
