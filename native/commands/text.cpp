/*
 * Fills message templates, words system errors, and checks, repairs and trims UTF-8. The UTF-8
 * functions all walk the text with decode_at, which reports through its length argument how far to
 * advance, on success and on failure alike. That length is at least 1, so the loops always make
 * progress.
 */
#include "commands/text.h"

#include <optional>
#include <system_error>

namespace hym::commands {
namespace {

// Decodes one UTF-8 sequence at text[pos]; nullopt when it is not a valid, shortest-form one.
// On failure, `length` is the size of the maximal invalid prefix (at least 1).
std::optional<char32_t> decode_at(std::string_view text, std::size_t pos, std::size_t& length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t need;
  char32_t code;
  // Only the second byte has a narrower range, which depends on the lead: E0 80 is refused as an
  // overlong form, F4 90 as lying above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (pos + i >= text.size()) return std::nullopt;
    unsigned char next = byte(pos + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return std::nullopt;
    // Each continuation byte adds six bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    code = (code << 6) | (next & 0x3F);
    // Counts only accepted bytes, so E2 82 41 fails with length 2 and the 41 is read afresh as a
    // letter.
    length = i + 1;
  }
  return code;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string fill(std::string_view templ, std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  std::size_t pos = 0;
  while (pos < templ.size()) {
    std::size_t open = templ.find('{', pos);
    if (open == std::string_view::npos) break;
    std::size_t close = templ.find('}', open);
    if (close == std::string_view::npos) break;
    std::string_view name = templ.substr(open + 1, close - open - 1);
    // Values go straight to the output and are not scanned again, so braces inside a value stay as
    // they are.
    out.append(templ.substr(pos, open - pos));
    bool found = false;
    for (const auto& [key, value] : values)
      if (key == name) {
        out.append(value);
        found = true;
        break;
      }
    // An unknown name keeps its braces in the result. With duplicate keys the first one wins.
    if (!found) out.append(templ.substr(open, close - open + 1));
    pos = close + 1;
  }
  out.append(templ.substr(pos));
  return out;
}

std::string os_error_text(int error_number) {
  return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0, length = 0; pos < bytes.size(); pos += length)
    if (!decode_at(bytes, pos, length)) return false;
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  // Only a first estimate: a lone bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  for (std::size_t pos = 0, length = 0; pos < bytes.size(); pos += length) {
    if (decode_at(bytes, pos, length))
      out.append(bytes.substr(pos, length));
    else
      out.append("\xEF\xBF\xBD");
  }
  return out;
}

std::string lossy_path(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t start = 0, length = 0;
  while (start < text.size()) {
    auto code = decode_at(text, start, length);
    if (!code || !is_unicode_whitespace(*code)) break;
    start += length;
  }
  std::size_t end = text.size();
  // Continuation bytes have the form 10xxxxxx, so stepping back over them finds the lead: for E3
  // 80 80 it moves two bytes back from the last one. Stopping at start keeps the two trims from
  // overlapping, and all-blank text gives an empty view.
  while (end > start) {
    // Step back to the first byte of the last code point.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    auto code = decode_at(text, begin, length);
    if (!code || !is_unicode_whitespace(*code)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::string to_lower_hex(const unsigned char* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace hym::commands
