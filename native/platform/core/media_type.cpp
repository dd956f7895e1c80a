/*
 * Maps a path's extension to a content type through one table. Both public functions share
 * find_type and fall back to kUnknown; they differ only in that local files also need the
 * local_file flag.
 */
#include "platform/core/media_type.h"

#include <algorithm>
#include <cctype>

namespace hym::platform {
namespace {

struct MediaType {
  std::string_view extension;  // lower case, with its dot
  std::string_view type;
  bool local_file;  // the asset server may name it for a local file
};

// Extensions must be lower case here, because find_type lowers the path's extension before
// comparing exactly.
constexpr MediaType kTypes[] = {
    {".html", "text/html", false},   {".js", "text/javascript", false},   {".mjs", "text/javascript", false},
    {".css", "text/css", false},     {".ico", "image/x-icon", false},     {".woff2", "font/woff2", false},
    {".woff", "font/woff", false},   {".json", "application/json", true}, {".txt", "text/plain", true},
    {".svg", "image/svg+xml", true}, {".png", "image/png", true},         {".jpg", "image/jpeg", true},
    {".jpeg", "image/jpeg", true},   {".webp", "image/webp", true},       {".gif", "image/gif", true},
    {".mp3", "audio/mpeg", true},    {".m4a", "audio/mp4", true},         {".mp4", "video/mp4", true},
    {".aac", "audio/aac", true},     {".ogg", "audio/ogg", true},         {".opus", "audio/ogg", true},
    {".wav", "audio/wav", true},     {".flac", "audio/flac", true},       {".aif", "audio/aiff", true},
    {".aiff", "audio/aiff", true},   {".webm", "audio/webm", true},
};

constexpr std::string_view kUnknown = "application/octet-stream";

const MediaType* find_type(std::string_view path) {
  const auto slash = path.find_last_of('/');
  // Cutting the directories off first keeps a dot in a folder name from counting: "a.b/song" has
  // no extension, while "a.b/Song.MP3" gives ".mp3".
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return nullptr;  // ".mp3" alone is a hidden file
  std::string extension(name.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& t : kTypes) {
    if (t.extension == extension) return &t;
  }
  return nullptr;
}

}  // namespace

std::string mime_type_for(std::string_view path) {
  const MediaType* t = find_type(path);
  return std::string(t ? t->type : kUnknown);
}

std::string local_file_type_for(std::string_view path) {
  const MediaType* t = find_type(path);
  // "page.html" gives "text/html" in mime_type_for but kUnknown here, as its flag is false.
  return std::string(t && t->local_file ? t->type : kUnknown);
}

}  // namespace hym::platform
