#pragma once
// "/recordings/<name>": the page listing a player's recorded sessions, newest first, each
// with its download link and, for a web session, a link to replay it in the browser;
// "/recordings/<name>/<file>": one recording's file, served like the downloads.
#include <string>

#include "net/web/http/http_message.h"

namespace tirn::web {

// Answers a request below "/recordings/" (req.rest is "<name>", "<name>/" or
// "<name>/<file>") from the recordings under `saveDir`. Unknown names and files, and any file
// name that is not a recording's, are 404. The list's site header offers Download only with
// `downloads`.
HttpResponse ServeRecordings(const HttpRequest& req, const std::string& saveDir, bool downloads);

}  // namespace tirn::web
