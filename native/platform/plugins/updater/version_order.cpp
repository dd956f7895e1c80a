/*
 * Parses the feed's version text and orders two versions by their number triple first, then by
 * their pre-release text, which is split at dots and compared piece by piece until one pair
 * differs.
 */
#include "platform/plugins/updater/version_order.h"

#include <stdexcept>
#include <vector>

namespace hym::platform {
namespace {

std::vector<std::string> identifiers(const std::string& pre) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The <= lets a trailing dot yield a last empty identifier: "a." gives "a" and "".
  while (start <= pre.size()) {
    std::size_t dot = pre.find('.', start);
    if (dot == std::string::npos) dot = pre.size();
    out.push_back(pre.substr(start, dot - start));
    start = dot + 1;
  }
  return out;
}

bool numeric(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

int compare_identifier(const std::string& a, const std::string& b) {
  bool na = numeric(a), nb = numeric(b);
  if (na && nb) {
    // Comparing digit strings by length, then text, puts "9" before "10" without an integer
    // conversion that a long identifier could overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers sort first
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

}  // namespace

int compare_versions(const SemVer& a, const SemVer& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // Reached only with equal triples; identifiers() would turn an empty pre-release into one empty
  // identifier, so that case is settled here.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;
  }
  auto ia = identifiers(a.pre_release), ib = identifiers(b.pre_release);
  for (std::size_t i = 0; i < ia.size() && i < ib.size(); ++i) {
    if (int c = compare_identifier(ia[i], ib[i])) return c;
  }
  // All shared identifiers are equal, so the shorter list is older: "alpha" before "alpha.1".
  return ia.size() == ib.size() ? 0 : ia.size() < ib.size() ? -1 : 1;
}

SemVer parse_feed_version(std::string text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.erase(0, 1);
  try {
    return SemVer::parse(text);
  } catch (const std::exception&) {
    throw std::runtime_error("update feed has an invalid version: " + text);
  }
}

}  // namespace hym::platform
