/*
 * Lists the regular files of a directory as an HTML page. downloadsListPage opens the directory,
 * listedFiles collects and sorts the entries with their stat data, and metaText turns that data
 * into a size and a checksum for each row. A directory that cannot be opened gives a plain text
 * 500, while an empty one still gives a page with status 200.
 */
#include "net/web/pages/downloads_page.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "net/web/files/file_checksums.h"
#include "net/web/pages/site_page.h"

namespace tirn::web {
namespace {

constexpr std::string_view kDownloadsStyle = R"(.dl{max-width:44rem;margin:2.5rem auto 4rem;padding:0 1.25rem}
.dl-eyebrow{text-transform:uppercase;letter-spacing:.2em;font-size:.8rem;opacity:.7;margin:0}
.dl h1{font-size:2.2rem;margin:.4rem 0 .5rem}
.dl-sub{opacity:.85;margin:0 0 2rem}
.dl-list{list-style:none;padding:0;margin:0}
.dl-item{display:flex;justify-content:space-between;gap:1rem;align-items:baseline;padding:.8rem 0;border-bottom:1px solid rgba(255,255,255,.14)}
.dl-name{font-weight:600;word-break:break-all}
.dl-meta{font-size:.85rem;opacity:.75;text-align:right}
.dl-meta code{font-size:.8rem;word-break:break-all}
.dl-empty{opacity:.8;font-style:italic}
.dl-disclaimer{margin-top:2.5rem;font-size:.8rem;opacity:.6}
)";

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};

struct Entry {
  std::string name;
  std::optional<struct stat> info;  // none when it could not be read
};

// Regular files directly inside the open directory, names not starting with ".", in byte
// order. Types come from lstat, so a link is never taken for what it points at.
std::vector<Entry> listedFiles(DIR* d) {
  // The descriptor belongs to d and is closed with it, so it must not be closed here.
  const int dfd = ::dirfd(d);
  std::vector<Entry> out;
  while (const dirent* e = ::readdir(d)) {
    // The next readdir call may overwrite the entry, so the name is copied.
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    // Some file systems report DT_UNKNOWN for their entries; those are kept here so that the stat
    // below can decide.
    if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
    struct stat st {};
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISREG(st.st_mode)) continue;
      out.push_back({std::move(name), st});
    } else if (e->d_type == DT_REG) {
      // Without stat data a file is still listed if the directory itself called it regular;
      // metaText then leaves its size and checksum blank.
      out.push_back({std::move(name), std::nullopt});
    }
  }
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

std::string metaText(const std::string& dir, const Entry& e) {
  if (!e.info) return "";
  char size[64];
  // A file of 1572864 bytes gives 1572864 / 1048576 = "1.5 MB"; one of 40000 bytes shows as "0.0
  // MB".
  std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(e.info->st_size) / 1048576.0);
  std::string meta = size;
  std::string digest = fileMD5(dir + "/" + e.name, *e.info);
  if (!digest.empty()) meta += "<br>md5 <code>" + digest + "</code>";
  return meta;
}

}  // namespace

PageResponse downloadsListPage(const std::string& dir) {
  std::unique_ptr<DIR, DirClose> d(::opendir(dir.c_str()));
  if (!d) return {500, "text/plain; charset=utf-8", "downloads unavailable"};
  const std::vector<Entry> files = listedFiles(d.get());

  std::string page = pageHead("TIRN — Download", kDownloadsStyle);
  page += "<body>\n";
  page += siteHeader("/downloads", true);
  page += "\n<main class=dl>\n<p class=dl-eyebrow>Take the dungeon with you</p>\n<h1>Download TIRN</h1>\n";
  // There is no desktop build: the folder holds whatever the operator publishes.
  page += "<p class=dl-sub>Builds of tirn published by this server's operator, with their checksums. Alpha v";
  page += kVersion;
  page += ".</p>\n";
  if (files.empty()) {
    page += "<p class=dl-empty>No builds available yet — check back soon.</p>\n";
  } else {
    page += "<ul class=dl-list>\n";
    for (const Entry& e : files) {
      // The name is escaped in two ways, once for the link's path and once for the visible text;
      // the result of metaText goes in as it is because it holds markup.
      page += "<li class=dl-item><a class=dl-name href=\"/downloads/" + pathSegmentEscape(e.name) + "\">" +
              htmlEscape(e.name) + "</a><span class=dl-meta>" + metaText(dir, e) + "</span></li>\n";
    }
    page += "</ul>\n";
  }
  page += "<p class=dl-disclaimer></p>\n</main>\n</body>\n</html>\n";
  return {200, "text/html; charset=utf-8", std::move(page)};
}

}  // namespace tirn::web
