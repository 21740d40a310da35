// The test post: a connection test for page authors. It posts a tiny form
// to the result server, addressed by the same page parameters and proxy
// settings as a result post, and answers with a one-line status text (the
// field "Test-Post").
#pragma once

namespace npoveq::shell {

class PluginInstance;

/// The form body: the plug-in's version 7.4 and a second version pair 0.0.
inline constexpr char kTestPostBody[] = "major=7&minor=4&bmajor=0&bminor=0";

/// Runs one test post for instance and gives the status text, a process-wide
/// area of 512 bytes that the next call overwrites; a call that learns
/// nothing new (an empty response) leaves the previous text. With the page
/// parameter "hidden" of "true" (any case) the browser is asked to fetch
/// the form as a URL instead. Never shows a box.
const char* TestPost(PluginInstance* instance);

}  // namespace npoveq::shell
