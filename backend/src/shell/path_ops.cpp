/*
 * Works on path text alone: nothing here touches the disk, so links are not followed and the path
 * need not exist. join ends in normalize, while dirname and basename first drop trailing slashes,
 * and extname works on what basename returns.
 */
#include "shell/path_ops.hpp"

#include <filesystem>

namespace orvane::shell::path_ops {

std::string normalize(const std::string& p) {
  if (p.empty()) return ".";
  // "a/../b//c" becomes "b/c", and a trailing slash survives: "a/b/" stays "a/b/".
  std::string n = std::filesystem::path(p).lexically_normal().generic_string();
  return n.empty() ? "." : n;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& s : parts) {
    if (s.empty()) continue;
    // A later part with a leading slash does not restart the path: "/a" and "/b" give "/a//b",
    // normalized to "/a/b".
    if (!out.empty()) out += '/';
    out += s;
  }
  return normalize(out);
}

namespace {
// The path without trailing separators; "/" stays "/".
std::string trim_trailing(const std::string& p) {
  auto end = p.find_last_not_of('/');
  if (end == std::string::npos) return p.empty() ? p : "/";
  return p.substr(0, end + 1);
}
}  // namespace

std::string dirname(const std::string& p) {
  std::string t = trim_trailing(p);
  if (t.empty()) return ".";
  if (t == "/") return "/";
  auto slash = t.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // Trimming again handles doubled separators: "/a//b" is cut to "/a/" and then "/a".
  std::string head = trim_trailing(t.substr(0, slash));
  return head.empty() ? "/" : head;
}

std::string basename(const std::string& p, const std::string& ext) {
  std::string t = trim_trailing(p);
  if (t == "/") return "";
  auto slash = t.find_last_of('/');
  std::string base = slash == std::string::npos ? t : t.substr(slash + 1);
  // The strict size test keeps a name that consists only of the extension.
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) base.resize(base.size() - ext.size());
  return base;
}

std::string extname(const std::string& p) {
  std::string base = basename(p);
  auto dot = base.find_last_of('.');
  // A leading dot marks a hidden file, not an extension: ".profile" gives "", "a.tar.gz" gives
  // ".gz".
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot);
}

bool is_absolute(const std::string& p) { return !p.empty() && p.front() == '/'; }

}  // namespace orvane::shell::path_ops
