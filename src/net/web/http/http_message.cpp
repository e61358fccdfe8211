/*
 * Holds the response helpers and turns a finished response into the bytes of its HTTP head. The
 * builders fill status, headers and body; SerializeHead later adds what depends on the connection
 * or the moment: date, length and persistence. The two date functions convert between Unix seconds
 * and HTTP dates, for the headers written here and for the conditions file serving checks.
 */
#include "net/web/http/http_message.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "util/strings.h"

namespace tirn::web {

OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

std::string_view HttpResponse::Get(std::string_view name) const {
  // The first header of that name wins. An absent header and one with an empty value both give an
  // empty view.
  for (const auto& [k, v] : headers) {
    if (EqualsIgnoringCase(k, name)) return v;
  }
  return {};
}

// The view points into the response or the data it refers to, so it must not outlive them. A null
// shared body reads as empty.
std::string_view HttpResponse::BodyView() const {
  if (const auto* s = std::get_if<std::string>(&body)) return *s;
  if (const auto* p = std::get_if<std::shared_ptr<const std::string>>(&body)) {
    return *p ? std::string_view(**p) : std::string_view();
  }
  return std::get<std::string_view>(body);
}

HttpResponse TextResponse(unsigned status, std::string_view text) {
  HttpResponse r;
  r.status = status;
  r.Set("Content-Type", "text/plain; charset=utf-8");
  std::string body(text);
  body.push_back('\n');
  r.body = std::move(body);
  return r;
}

HttpResponse NotFound() { return TextResponse(404, "404 page not found"); }

HttpResponse Redirect(std::string location, std::string_view query) {
  HttpResponse r;
  r.status = 301;
  if (!query.empty()) {
    // The query is expected without its "?", and the location must not already carry one.
    location.push_back('?');
    location.append(query);
  }
  r.Set("Location", std::move(location));
  return r;
}

HttpResponse BodyResponse(std::string body, std::string_view contentType, std::string_view cacheControl) {
  HttpResponse r;
  r.Set("Content-Type", std::string(contentType));
  if (!cacheControl.empty()) r.Set("Cache-Control", std::string(cacheControl));
  r.body = std::move(body);
  return r;
}

namespace {

// The Date header changes once a second; each thread keeps the last one it wrote.
const std::string& currentDate() {
  // Starting at -1 makes the first call on each thread fill the text. Being per thread it needs no
  // lock, but the returned reference changes with a later call on the same thread.
  thread_local std::int64_t second = -1;
  thread_local std::string text;
  std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  if (now != second) {
    second = now;
    text = FormatHttpDate(now);
  }
  return text;
}

const char* reasonPhrase(unsigned status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

bool statusHasBody(unsigned status) { return !(status < 200 || status == 204 || status == 304); }

}  // namespace

std::string SerializeHead(const HttpResponse& res, unsigned version, bool keepAlive) {
  std::string out;
  out.reserve(256);
  out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += std::to_string(res.status);
  out.push_back(' ');
  out += reasonPhrase(res.status);
  out += "\r\n";
  for (const auto& [k, v] : res.headers) {
    out += k;
    out += ": ";
    out += v;
    out += "\r\n";
  }
  out += "Date: ";
  out += currentDate();
  out += "\r\n";
  // 1xx, 204 and 304 carry no body, so they get no length; a zero there could be taken for the
  // size of the file itself.
  if (statusHasBody(res.status)) {
    out += "Content-Length: ";
    out += std::to_string(res.ContentLength());
    out += "\r\n";
  }
  if (!keepAlive) {
    // HTTP/1.1 connections persist unless told otherwise, so only closing is announced; for 1.0
    // the default is the reverse and staying open must be stated.
    out += "Connection: close\r\n";
  } else if (version == 10) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
  return out;
}

std::string FormatHttpDate(std::int64_t unixSeconds) {
  // HTTP dates use English names whatever the locale, hence fixed tables instead of the
  // locale-dependent names of strftime.
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  ::gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::int64_t ParseHttpDate(std::string_view text) {
  std::string s(text);
  struct tm tm {};
  // The preferred form, then the two obsolete ones a client may still send.
  for (const char* fmt : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    // A failed attempt may leave some fields set, so each format starts from a cleared struct.
    tm = {};
    const char* end = ::strptime(s.c_str(), fmt, &tm);
    // The whole text must be consumed, so trailing characters reject a format. timegm reads the
    // fields as UTC: "Thu, 01 Jan 1970 00:01:00 GMT" gives 60.
    if (end && *end == '\0') return static_cast<std::int64_t>(::timegm(&tm));
  }
  return -1;
}

}  // namespace tirn::web
