// Text to the standard output and error: wide characters to a console, UTF-8 to a file or pipe.
#pragma once

#include <string_view>

namespace velmora::script_host {

enum class Stream { Out, Err };

void writeText(Stream stream, std::wstring_view text);

}  // namespace velmora::script_host
