#pragma once
// Where a server keeps a player's files. Every front end that plays under a typed name (telnet
// and web) goes through these, so a name can never reach a file outside the save directory nor
// one the server keeps for itself.
#include <cstddef>
#include <string>

namespace tirn {

// Names longer than this are cut at the prompt; the rest of the line reaches the game.
inline constexpr std::size_t kMaxNameLength = 24;

// The name as a file name: lower case a-z, 0-9, '-' and '_' only, at most kMaxNameLength
// characters; "player-<pid>" when nothing is left. A name whose plain form is one the server
// uses for its own files ("scores" is the Hall of Fame) gets ".player" appended: no plain form
// holds a dot, so the result cannot meet another player's file either.
std::string sanitizeName(const std::string& name);

// The name's characters that sanitizeName keeps, without its stand-ins: "" when none is left
// and no ".player" suffix.
std::string plainNameForm(const std::string& name);
// True when a plain form is the stem of a file the server keeps for itself.
bool isServerFileName(const std::string& plainForm);

// <saveDir>/<file-name form>.json
std::string PlayerSavePath(const std::string& saveDir, const std::string& name);
// <saveDir>/<file-name form>.prefs.json, the player's own preferences on a server.
std::string PlayerPrefsPath(const std::string& saveDir, const std::string& name);
// <saveDir>/morgue, the folder of run dumps (served at "/morgue/").
std::string MorgueDir(const std::string& saveDir);
// <saveDir>/scores.json, the server's Hall of Fame.
std::string ScoreboardPath(const std::string& saveDir);

}  // namespace tirn
