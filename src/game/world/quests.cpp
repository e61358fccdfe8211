/*
 * Builds the fixed table of sixteen quests and picks one for a run. Each entry passes its texts
 * through one helper, which composes the far-sense line from the item name and stores the others
 * as written. The table is built on first request and then shared as a constant, and a pick
 * returns a copy of one entry. The pick depends on the seed and on the table's order and length,
 * so moving or adding entries changes which quest an existing seed gives.
 */
#include "game/world/quests.h"

#include "game/world/rand_gen.h"

namespace tirn {
namespace {

// Assembles one entry from its hand-written texts. The item name must carry its own lower-case
// article, because it is dropped into the middle of sentences both here and in the new game's log
// line. The pickup and victory texts are not composed from it: they spell the item out again, so
// renaming an item means editing those strings as well.
Quest quest(const char* title, const char* itemName, std::vector<std::string> intro, const char* near,
            const char* pickup, const char* victory) {
  Quest q;
  q.Title = title;
  q.ItemName = itemName;
  // The intro is taken by value and moved, so the vector's strings are not copied a second time.
  q.Intro = std::move(intro);
  // The std::string wrapper is required, since two const char pointers cannot be joined with +.
  // With "the Sunsplinter" the result is "You sense the Sunsplinter somewhere on this level...".
  q.SenseFar = std::string("You sense ") + itemName + " somewhere on this level...";
  // The near text hints at the item by light, sound or smell and is stored untouched, while the
  // far text names it.
  q.SenseNear = near;
  q.Pickup = pickup;
  q.Victory = victory;
  return q;
}

// The order of the calls below fixes each quest's index, from 0 for the first to 15 for the last.
// Intros run to six or seven lines, so code that shows them should go by the vector's size and not
// by a fixed count.
std::vector<Quest> buildQuests() {
  std::vector<Quest> qs;
  // Index 0. Title and item name differ only in the article's case: the title stands alone, while
  // the item must read well in "Your quest: recover the Sunsplinter."
  qs.push_back(quest("The Sunsplinter", "the Sunsplinter",
                     {"You are the last sworn knight of a kingdom gone to dusk.",
                      "For thirteen winters no dawn has warmed these fields,",
                      "since thieves dragged the Sunsplinter down into the dark.",
                      "The elders speak of it still, far below, where the stair ends:",
                      "a shard of the first sunrise, guttering but unbroken.",
                      "Descend to the dungeon's floor. Reclaim the light.",
                      "Then climb, knight -- and do not let it dim before the surface."},
                     "A warm golden glow leaks from the stones nearby!",
                     "You grasp the Sunsplinter! Its light blazes -- escape to the surface!",
                     "You escape bearing the Sunsplinter, and the dawn breaks at last."));
  // Index 1. The title does not contain the full item name, so the two cannot be derived from each
  // other; the far text says "the Iron Crown of Eddry".
  qs.push_back(quest("The Stolen Crown", "the Iron Crown of Eddry",
                     {"You were once a herald of Eddry, and now you are its last hope.",
                      "On the night the old king died, his Iron Crown vanished,",
                      "carried by grave-robbers into the pit beneath the hill.",
                      "Without it no heir may be crowned, and the barons sharpen knives.",
                      "It lies, they say, on the very lowest floor of the dungeon.",
                      "Go down, herald. Bring the crown back up into the light."},
                     "Cold iron gleams faintly from somewhere close!",
                     "You grasp the Iron Crown of Eddry! Escape to the surface!",
                     "You escape bearing the Iron Crown of Eddry. A king will be crowned."));
  // Index 2. The near text mentions surf and a blue shimmer but not the amulet, so the name
  // reaches the player through the far text instead.
  qs.push_back(quest("The Amulet of Tides", "the Amulet of Tides",
                     {"You are a fisher's child from a village that lives by the sea.",
                      "The Amulet of Tides kept the waters kind for a hundred years,",
                      "until a drowned priest stole it and fled into the deep dungeon.",
                      "Now the sea turns its back, and the boats come home empty.",
                      "The amulet rests on the dungeon's deepest floor, cold and blue.",
                      "Fetch it up to the surface, and let the tide come home."},
                     "You hear distant surf, and a blue shimmer plays on the walls!",
                     "You grasp the Amulet of Tides! Escape to the surface!",
                     "You escape bearing the Amulet of Tides, and far off the sea sighs home."));
  // Index 3. The item is a common noun and stays in lower case, giving "You sense the caged
  // phoenix somewhere on this level...".
  qs.push_back(quest("The Caged Phoenix", "the caged phoenix",
                     {"You are the keeper of the temple's sacred flame, or you were.",
                      "Hunters caught the temple phoenix in an iron cage and fled below,",
                      "meaning to sell its feathers to whatever dwells in the dark.",
                      "Caged and far from the sky, it is dimming to an ember.",
                      "It waits on the last floor of the dungeon, where the stair ends.",
                      "Go down, keeper, and carry it back up before its fire fails."},
                     "You hear a small sad crackle of flame nearby!",
                     "You lift the caged phoenix! It trembles with heat. Escape to the surface!",
                     "You escape bearing the caged phoenix; at the gate it blazes and is reborn."));
  // Index 4. Only "Worldseed" is capitalised in the item name, and the pickup and victory texts
  // repeat that same spelling.
  qs.push_back(quest("The Last Worldseed", "the last Worldseed",
                     {"You are a warden of the Greenwood, and the Greenwood is dying.",
                      "Its last Worldseed was stolen by a blight-cult and buried deep,",
                      "down in the dungeon's lowest floor, where no root can reach.",
                      "While it lies there, every spring comes later and thinner.",
                      "Find the seed in the dark at the bottom of the world.",
                      "Then bring it up, warden, and plant it under open sky."},
                     "A scent of spring earth drifts from somewhere near!",
                     "You cup the last Worldseed in your hands! Escape to the surface!",
                     "You escape bearing the last Worldseed, and somewhere a forest stirs awake."));
  // Index 5. The intro is six separate strings, and a sentence may run over from one to the next,
  // so their order has to be kept.
  qs.push_back(quest("The Demon's Heart", "the Demon's Heart",
                     {"You are a hedge-witch's apprentice who heard too much.",
                      "A cult has carried the Demon's Heart down into the deep,",
                      "to wake it on the dungeon's deepest floor at the next dark moon.",
                      "If it beats in their hands, their master walks the earth again.",
                      "Go down before the moon turns, and take the Heart from them.",
                      "Carry it up to the surface, where the sun can keep it quiet."},
                     "A slow, wet thudding pulses from the dark nearby!",
                     "You seize the Demon's Heart! It thrashes in your grip. Escape to the surface!",
                     "You escape bearing the Demon's Heart, and the cult's dark dawn never comes."));
  // Index 6. The log line names "the Tome of Unmaking", not the "Cursed Tome" of the title.
  qs.push_back(quest("The Cursed Tome", "the Tome of Unmaking",
                     {"You are a junior archivist of the Sealed Library.",
                      "Last winter a thief broke the seals and took the Tome of Unmaking,",
                      "then fled below, where its whispering drew him ever deeper.",
                      "The tome now lies on the dungeon's lowest floor, still shut.",
                      "If anything down there learns to read it, the world comes undone.",
                      "Bring the book back up, archivist, and do not open it."},
                     "Whispered, backwards words scratch at your ears nearby!",
                     "You snatch the Tome of Unmaking! Escape to the surface!",
                     "You escape bearing the Tome of Unmaking, its terrible pages still shut."));
  // Index 7. This title has no article, unlike the item name, so lower-casing a title's first
  // letter would not yield the item name in general.
  qs.push_back(quest("Shard of the Void", "the Shard of the Void",
                     {"You are a lamplighter who saw the stars go out, one by one.",
                      "A falling shard of the Void struck the hills and split the earth,",
                      "and it sank through the dungeon to its deepest floor.",
                      "Around it the world thins; each night the wound grows wider.",
                      "Only carried out under the sky can the shard be unmade.",
                      "Go down, lamplighter, and bring it up before the dark spreads."},
                     "The torchlight bends and dims toward something near!",
                     "You wrest free the Shard of the Void! Escape to the surface!",
                     "You escape bearing the Shard of the Void, and the wound in the world closes."));
  // Index 8. The near text relies on the mustard mentioned in the intro; change one and the other
  // loses its sense.
  qs.push_back(quest("The King's Sandwich", "the King's lost sandwich",
                     {"You are the royal under-cook, and you are in terrible trouble.",
                      "The King set his favourite sandwich down for one moment,",
                      "and a goblin snatched it and ran cackling into the dungeon.",
                      "His Majesty has not smiled since. The court is in despair.",
                      "Rumour says the sandwich was carried to the very deepest floor.",
                      "It had the good mustard on it. You know the one.",
                      "Go down, cook, and bring it back up to the King's table."},
                     "An unmistakable whiff of the good mustard hangs nearby!",
                     "You grab the King's lost sandwich! Only slightly nibbled. Escape to the surface!",
                     "You escape bearing the King's lost sandwich. He weeps anew, this time with joy."));
  // Index 9. The title says "Great" but the item says "Legendary", and it is the item's wording
  // that the composed far text uses.
  qs.push_back(quest("The Great Cheese Wheel", "the Legendary Cheese Wheel",
                     {"You are a humble apprentice of the Cheesemakers' Guild.",
                      "For three hundred years the Legendary Cheese Wheel has aged",
                      "in the Guild's cellar, turned by hand each feast day.",
                      "This spring the cellar wall fell in, and the wheel rolled away",
                      "down and down, to the dungeon's deepest floor.",
                      "The Guild cannot hold its feast without it.",
                      "Descend, apprentice, and roll it back up to the surface."},
                     "A rich, aged aroma rolls toward you from nearby!",
                     "You heave up the Legendary Cheese Wheel! Escape to the surface!",
                     "You escape bearing the Legendary Cheese Wheel. The Guild declares a feast."));
  // Index 10. The item is plural, which works because the far text has no verb that must agree
  // with it: "You sense the Archmage's spectacles somewhere on this level...".
  qs.push_back(quest("The Wizard's Spectacles", "the Archmage's spectacles",
                     {"You are the Archmage's errand-runner, and he is squinting at you.",
                      "He dropped his spectacles down the tower well while gazing at stars,",
                      "and the well runs straight into the dungeon below.",
                      "Without them he cannot read a single spell, or find his tea.",
                      "They have surely come to rest on the deepest floor of all.",
                      "No other pair will do. He has tried forty.",
                      "Go down, runner, and bring them back up to the tower."},
                     "A glint of polished glass winks at you from nearby!",
                     "You scoop up the Archmage's spectacles! Escape to the surface!",
                     "You escape bearing the Archmage's spectacles. He squints, then beams."));
  // Index 11. The warning not to keep or use the ring is story text; the entry passes strings
  // alone and attaches no rule to it.
  qs.push_back(quest("The Ring in the Deep", "the Ring of Mordrath",
                     {"You are a quiet farmhand who never wanted any of this.",
                      "The Ring of Mordrath, forged for a dark lord, was lost an age ago.",
                      "Now it has been found again, and carried into the deepest dungeon",
                      "by servants who mean to return it to its master's hand.",
                      "It lies on the last floor, where the stairs go no further.",
                      "Whoever holds it must not keep it, and must not use it.",
                      "Go down, farmhand, and bring it up before the Shadow comes."},
                     "A whisper in a tongue you should not know hums nearby!",
                     "You grasp the Ring of Mordrath! It is heavier than its size. Escape to the surface!",
                     "You escape bearing the Ring of Mordrath, and the Shadow's hour passes by."));
  // Index 12. The item is the jewel, not the wyrm of the title. The sleeper appears here in text
  // only, as the entry has no field for a monster.
  qs.push_back(quest("Under the Sleeping Wyrm", "the Heart of the Hoard",
                     {"You are the hired burglar of a people driven from their mountain.",
                      "A wyrm took their halls and sleeps now on a bed of their gold,",
                      "deep in the dungeon's lowest floor, beneath everything.",
                      "Among the coins lies the Heart of the Hoard, their great jewel.",
                      "While the wyrm keeps it, they will never be a people again.",
                      "Tread softly past the sleeper and take the Heart.",
                      "Then climb, burglar, all the way back up to the surface."},
                     "A great gem blazes among the gold somewhere near!",
                     "You pluck the Heart of the Hoard! The wyrm stirs. Escape to the surface!",
                     "You escape bearing the Heart of the Hoard, and a homeless people are made whole."));
  // Index 13. Its item name begins with the whole of entry 0's, "the Sunsplinter", so code that
  // tells quests apart by name must compare complete strings, not prefixes.
  qs.push_back(quest("The Sunsplinter Scimitar", "the Sunsplinter Scimitar",
                     {"You are the last disciple of a sword-school of the desert.",
                      "Your master's blade, the Sunsplinter Scimitar, was forged of frost",
                      "and stolen the night she died, carried into the deep dungeon.",
                      "Without it the school's forms will pass out of memory.",
                      "The blade rests on the dungeon's deepest floor, humming alone.",
                      "You have no sword to match it; you carry what you have.",
                      "Go down, disciple, and bring the blade back up into the dawn."},
                     "A blade of pale frost-light glimmers in the dark nearby!",
                     "You take up the Sunsplinter Scimitar! It hums in your hand. Escape to the surface!",
                     "You escape bearing the Sunsplinter Scimitar, out of the dark and into dawn."));
  // Index 14. The item is a person, yet she goes through the same templates: "Your quest: recover
  // the captive ranger."
  qs.push_back(quest("The Spider-Queen's Captive", "the captive ranger",
                     {"You are a ranger of the border watch, and your partner is gone.",
                      "The Spider-Queen's brood took her on patrol three nights ago",
                      "and dragged her, bound in silk, into the dungeon below.",
                      "Every scout who followed came back with the same tale:",
                      "she is held alive on the deepest floor, where the stair ends.",
                      "No one else will go. You will.",
                      "Go down, ranger, cut her free and bring her back to the surface."},
                     "You hear a muffled, struggling cry from somewhere near!",
                     "You free the captive ranger! They cling to you, breathing. Escape to the surface!",
                     "You escape bearing the captive ranger, two shadows climbing back toward dawn."));
  // Index 15, the highest the draw can reach. Even a quest appended after this one alters existing
  // seeds, because the table's size is the bound of the draw.
  qs.push_back(quest("The Lich's Phylactery", "the lich's phylactery",
                     {"You are a gravedigger who has buried too many of your neighbours.",
                      "The deathless king rises each night, and his dead rise with him,",
                      "because his soul is locked away in a phylactery below.",
                      "His servants hid it on the deepest floor of the dungeon.",
                      "While it lies there, he cannot die, and neither can his army.",
                      "Find it in the dark where the stairs give out.",
                      "Then carry it up, gravedigger, and let the sun break it."},
                     "A cold, soul-thin light pulses from somewhere nearby!",
                     "You seize the lich's phylactery! The dead howl. Escape to the surface!",
                     "You escape bearing the lich's phylactery, and the deathless king begins to die."));
  return qs;
}

}  // namespace

const std::vector<Quest>& questTable() {
  // Built once, on the first call; C++ makes that initialisation safe between threads. Later calls
  // return the same vector, so references into it stay valid while the program runs normally.
  static const std::vector<Quest> table = buildQuests();
  return table;
}

Quest pickQuest(std::uint64_t seed) {
  // The quest has its own stream constant, so its draw does not depend on whether the occupation
  // was picked before it.
  RandGen rng = NewRand(seed ^ stream::kQuest);
  const auto& table = questTable();
  // The size is read from the table, so the bound follows its length. With sixteen entries no draw
  // is ever rejected, and the index is simply the draw modulo 16: a raw value of 35 gives index 3,
  // the caged phoenix.
  return table[rng.Intn(static_cast<Int>(table.size()))];
}

}  // namespace tirn
