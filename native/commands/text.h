// Small text helpers shared by the commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace hym::commands {

// Replaces each "{name}" in the template by its value.
std::string fill(std::string_view templ, std::initializer_list<std::pair<std::string_view, std::string_view>> values);

// "<system message> (os error <n>)" for an errno value.
std::string os_error_text(int error_number);

bool is_valid_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD, one per maximal invalid prefix.
std::string lossy_utf8(std::string_view bytes);
std::string lossy_path(const std::filesystem::path& path);
// Strips Unicode white space at both ends of valid UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

std::string to_lower_hex(const unsigned char* bytes, std::size_t size);

}  // namespace hym::commands
