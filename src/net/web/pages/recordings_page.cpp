/*
 * Answers requests below "/recordings/" with either an HTML list of one player's recordings or the
 * bytes of one recording. ServeRecordings splits the path into a name and a file, checks both, and
 * chooses: an empty file part goes through listPage, which builds on the shared head and header,
 * and a recording's name goes on to ServeDiskFile. Nothing is kept here between requests.
 */
#include "net/web/pages/recordings_page.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "net/live/player_files.h"
#include "net/live/recording_files.h"
#include "net/web/files/static_files.h"
#include "net/web/pages/site_page.h"

namespace tirn::web {
namespace {

// A browser may store a "no-cache" answer but has to ask the server again before using it, so an
// old list is not shown once a new recording exists.
constexpr std::string_view kNoCache = "no-cache";

// listPage writes these class names, so a rename has to be made in both places. The text reaches
// the page through pageHead, which puts it in the inline style element unescaped.
constexpr std::string_view kRecordingsStyle = R"(.rec{max-width:48rem;margin:2.5rem auto 4rem;padding:0 1.25rem}
.rec-eyebrow{text-transform:uppercase;letter-spacing:.2em;font-size:.8rem;opacity:.7;margin:0}
.rec h1{font-size:2.2rem;margin:.4rem 0 .5rem;word-break:break-all}
.rec-sub{opacity:.85;margin:0 0 2rem}
.rec-list{list-style:none;padding:0;margin:0}
.rec-item{display:flex;justify-content:space-between;gap:1rem;align-items:baseline;padding:.8rem 0;border-bottom:1px solid rgba(255,255,255,.14)}
.rec-when{font-weight:600}
.rec-kind{font-size:.8rem;opacity:.75;margin-left:.6rem;text-transform:uppercase;letter-spacing:.1em}
.rec-links{font-size:.9rem;text-align:right;white-space:nowrap}
.rec-links a{margin-left:1rem}
.rec-size{opacity:.7;margin-left:1rem}
.rec-empty{opacity:.8;font-style:italic}
)";

// True when `folder` is a directory itself, not a link to one.
bool isRealFolder(const std::string& folder) {
  // lstat describes a symbolic link itself where stat would follow it, so a link to a directory
  // gives false. A missing path makes lstat fail and gives false too.
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "2026-12-16 04:05:06 UTC" from a file name's "20261216-040506".
std::string startText(const std::string& stamp) {
  // The offsets are fixed: date digits at 0 to 7, the dash at 8 skipped, time digits at 9 to 14.
  // substr throws when its start lies past the end, so the stamp must have its full length.
  return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " + stamp.substr(9, 2) + ":" +
         stamp.substr(11, 2) + ":" + stamp.substr(13, 2) + " UTC";
}

// Units are steps of 1024 with one decimal from KB up: 1023 gives "1023 B", 1536 gives "1.5 KB"
// and 1048576 gives "1.0 MB". MB is the largest unit, so 5 GiB reads "5120.0 MB".
std::string sizeText(std::uint64_t bytes) {
  char out[32];
  if (bytes < 1024) {
    std::snprintf(out, sizeof out, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1024 * 1024) {
    std::snprintf(out, sizeof out, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(out, sizeof out, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  }
  return out;
}

// `name` is the name as the request gave it: links repeat it, so they lead back to the same
// folder whatever form of the name was used.
std::string listPage(const std::string& name, const std::vector<RecordingFile>& files, bool downloads) {
  // The name is escaped by where it goes: percent-encoded in links, HTML-escaped in text. "a b"
  // gives "/recordings/a%20b/", and encoded text needs no HTML escape inside an href.
  const std::string base = "/recordings/" + pathSegmentEscape(name) + "/";
  // The name goes in raw because pageHead escapes the title; escaping it here as well would show
  // "&amp;" to the reader.
  std::string page = pageHead("TIRN — " + name + "'s recordings", kRecordingsStyle);
  page += "<body>\n";
  page += siteHeader("", downloads);
  page += "\n<main class=rec>\n<p class=rec-eyebrow>Recorded descents</p>\n<h1>" + htmlEscape(name) + "</h1>\n";
  page += "<p class=rec-sub>Every game played on this server is recorded. Terminal sessions download in the ttyrec "
          "layout (gzip); web sessions replay here in the browser.</p>\n";
  if (files.empty()) {
    page += "<p class=rec-empty>No recordings yet.</p>\n";
  } else {
    page += "<ul class=rec-list>\n";
    for (const RecordingFile& f : files) {
      const bool web = f.kind == RecordingKind::Web;
      page += "<li class=rec-item><span><span class=rec-when>" + startText(f.stamp) + "</span><span class=rec-kind>" +
              (web ? "web" : "telnet") + "</span></span><span class=rec-links>";
      if (web) {
        page += "<a class=rec-replay href=\"/replay?name=" + pathSegmentEscape(name) +
                "&amp;file=" + pathSegmentEscape(f.fileName) + "\">Replay</a>";
      }
      page += "<a class=rec-download href=\"" + base + pathSegmentEscape(f.fileName) + "\" download>Download</a>";
      page += "<span class=rec-size>" + sizeText(f.bytes) + "</span></span></li>\n";
    }
    page += "</ul>\n";
  }
  page += "<p><a href=\"/scoreboard\">← Hall of Fame</a></p>\n</main>\n</body>\n</html>\n";
  return page;
}

}  // namespace

HttpResponse ServeRecordings(const HttpRequest& req, const std::string& saveDir, bool downloads) {
  std::string_view rest = req.rest;
  // "bob" has no slash, so npos makes substr take the whole text; "bob" and "bob/" both leave the
  // file empty and get the list. "bob/a/b" leaves "a/b" as the file, which the slash check
  // refuses.
  std::size_t slash = rest.find('/');
  const std::string name(rest.substr(0, slash));
  const std::string file(slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1));
  // A name with nothing left once sanitised is nobody's (never the "player-<pid>" stand-in).
  if (name.empty() || plainNameForm(name).empty() || file.find('/') != std::string::npos) return NotFound();
  const std::string folder = PlayerRecordingsDir(saveDir, name);
  // Tested ahead of both branches, so a player without a folder gets a 404 rather than an empty
  // list.
  if (!isRealFolder(folder)) return NotFound();

  if (file.empty()) {
    std::vector<RecordingFile> files = ListRecordings(saveDir, name);
    std::reverse(files.begin(), files.end());  // newest first
    HttpResponse res = BodyResponse(listPage(name, files, downloads), "text/html; charset=utf-8", kNoCache);
    res.headOnly = req.head();
    return res;
  }
  // Only a recording's own name reaches the file server.
  if (!ParseRecordingFileName(sanitizeName(name), file)) return NotFound();
  // The request is const, so a copy carries the shortened path: for "bob/x" the file server sees
  // just "x", relative to the player's folder.
  HttpRequest inner = req;
  inner.rest = file;
  return ServeDiskFile(inner, folder, kNoCache);
}

}  // namespace tirn::web
