/*
 * Turns each message into a log entry, a sound cue and possibly a named sound. GameState::note is
 * the entry point: it classifies the text by its words, raises the pending cue if the new class is
 * stronger, and then stores or counts the line. TakeSoundCue hands over that cue and resets it.
 * Since the wording decides the class, rewording a message elsewhere can change its cue.
 */
#include "game/world/message_log.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "game/world/game_state.h"
#include "game/world/sound_events.h"

namespace tirn {
namespace {

std::string lowered(const std::string& s) {
  std::string out = s;
  // The parameter is unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 have where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Matches pieces anywhere, even inside longer words, so "full" also matches "carefully". Pieces
// must be lower case, as the text has been lowered.
bool containsAny(const std::string& text, std::initializer_list<const char*> pieces) {
  for (const char* p : pieces) {
    if (text.find(p) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

LogKind classifyMessage(const std::string& text) {
  const std::string t = lowered(text);
  if (containsAny(t, {"hits you", "kills you", "you die"})) return LogDanger;
  // Warnings are tested before good news: "Your pack is full -- can't pick up dagger." also
  // contains "pick up" but has to count as a warning.
  if (containsAny(t, {"blocked", "can't", "nothing", "not on", "never mind", "invalid", "full"})) return LogWarning;
  if (containsAny(t, {"you kill", "is slain", "succumbs", "destroyed", "feel better", "feel stronger", "feel hardier",
                      "welcome to level", "pick up", "you hit", "restores you", "blessed"})) {
    return LogGood;
  }
  return LogNormal;
}

int cueStrength(LogKind kind) {
  switch (kind) {
    case LogDanger: return 3;
    case LogGood: return 2;
    case LogWarning: return 1;
    default: return 0;
  }
}

void GameState::note(const std::string& text) {
  if (text.empty()) return;
  Message = text;
  const LogKind kind = classifyMessage(text);
  // Only a stronger class replaces the cue: after good (2), danger (3) takes over and a later
  // warning (1) changes nothing. Normal text has strength 0 and so never sets a cue.
  if (cueStrength(kind) > cueStrength(pendingCue)) {
    pendingCue = kind;
    hasCue = true;
  }
  const std::string sound = SoundName(classifySoundEvent(text));
  if (!sound.empty()) queueSound(sound);
  // A message repeated back to back is counted on the newest entry instead of stored again.
  if (!messages.empty() && messages.back().Text == text) {
    ++messages.back().Count;
    return;
  }
  messages.push_back(LogEntry{text, kind, 1});
  if (messages.size() > kMaxLogEntries) messages.erase(messages.begin());
}

std::string GameState::hint(ActionHint h) const {
  if (actionHinter) return actionHinter(h);
  switch (h) {
    case HintDescend: return "Press > to descend.";
    case HintAscend: return "Press < to ascend.";
    case HintDrink: return "Press D to drink.";
    case HintOffer: return "Press O to offer a corpse.";
    case HintPickup: return "Press , to pick up.";
  }
  return "";
}

std::vector<LogEntry> GameState::RecentEntries(Int n) const {
  // This must precede the cast below, where a negative n would become a huge unsigned number and
  // return the whole log.
  if (n < 1) return {};
  const std::size_t count = std::min(static_cast<std::size_t>(n), messages.size());
  return std::vector<LogEntry>(messages.end() - static_cast<std::ptrdiff_t>(count), messages.end());
}

std::vector<std::string> GameState::RecentMessages(Int n) const {
  std::vector<std::string> out;
  for (const LogEntry& e : RecentEntries(n)) out.push_back(e.Display());
  return out;
}

// Reading consumes the cue: a second call with no note in between returns LogNormal and false.
std::pair<LogKind, bool> GameState::TakeSoundCue() {
  const std::pair<LogKind, bool> cue{pendingCue, hasCue};
  pendingCue = LogNormal;
  hasCue = false;
  return cue;
}

}  // namespace tirn
