/*
 * Drives the catalogue loader over an in-memory tree and checks what it serves and what it
 * refuses. A test fills a FakeModelFiles, hands it to Catalogue::Load with the root folder
 * "models", then reads error(), JSON() and category(). The folder decides a model's category and
 * the "key" inside the file decides its name; the file name matters only for reading order and
 * error messages. Loading is all or nothing: one bad file makes JSON() and category() return the
 * load error with no data. TextureJSON reads its file straight from the tree, without a Catalogue.
 */
#include "models/catalogue.h"

#include <gtest/gtest.h>

#include "models/fake_model_files.h"

namespace tirn::models {
namespace {

using testing::FakeModelFiles;

// A smallest valid model file. It carries no category of its own, so the tests can put it under
// monsters or extras alike.
constexpr const char* kRat =
    R"({"key":"rat","model":{"parts":[{"shape":"sphere","dims":[0.2],"color":"#808080","pos":[0,0.1,0]}]}})";

TEST(Catalogue, DocumentHoldsTheTenCategoriesWithGroupsAndBareParts) {
  FakeModelFiles files;
  // Only two category folders exist in this tree; the other eight must still appear in the
  // document, as empty objects, and texture.json must stay out of it.
  files.add("models/monsters/rat.json", kRat)
      .add("models/items/glob.json",
           R"({"key":"&","model":{"parts":[{"shape":"group","pos":[0,0,0],"child":{"parts":[
                {"shape":"box","dims":[1,2,3],"color":"#00ff00","pos":[0,0.5,0],"rough":0.5}],
                "rot":[0,1.5,0]}}]}})")
      .add("models/texture.json", R"({"noiseFreq":6})");
  Catalogue cat = Catalogue::Load(files, "models");
  ASSERT_EQ(cat.error(), "");
  DocumentResult doc = cat.JSON();
  EXPECT_EQ(doc.error, "");
  // Compared whole, so field order counts: rough is written before pos although the file has them
  // the other way round. A group gets "dims":null and an empty colour, its child's rot follows the
  // child's parts, and "&" is written as an escape.
  EXPECT_EQ(doc.body,
            R"({"armor":{},"curios":{},"features":{},"food":{},"items":{"\u0026":{"parts":[)"
            R"({"shape":"group","dims":null,"color":"","pos":[0,0,0],"child":{"parts":[)"
            R"({"shape":"box","dims":[1,2,3],"color":"#00ff00","rough":0.5,"pos":[0,0.5,0]}],"rot":[0,1.5,0]}}]}},)"
            R"("monsters":{"rat":{"parts":[{"shape":"sphere","dims":[0.2],"color":"#808080","pos":[0,0.1,0]}]}},)"
            R"("player":{},"playerArmor":{},"potions":{},"weapons":{}})");
}

TEST(Catalogue, OptionalSettingsAreWrittenInTheirOrderAndLeftOutWhenAbsent) {
  // The two parts are opposites: the first sets the optional fields, the second spells them as
  // absent.
  FakeModelFiles files;
  // Keys in a scrambled order and case, unknown keys, and every absent spelling: missing,
  // null, false, 0 and "".
  files.add("models/potions/full.json",
            R"({"KEY":"full","Model":{"parts":[
                {"role":"liquid","scale":[1,2,1],"rot":[0.5,0,0],"POS":[1,2,3],"sphereArc":[0,6.28,0,1.57],
                 "seg":12,"double":true,"opacity":0.4,"wood":true,"unlit":true,"emissiveInt":2,
                 "emissive":"#ff0000","metal":0.9,"rough":0.25,"color":"#0000FF","dims":[0.3],
                 "shape":"sphere","note":"ignored"},
                {"shape":"cone","dims":[0.1,0.2],"color":"#123456","rough":null,"metal":null,
                 "emissive":"","emissiveInt":null,"unlit":false,"wood":false,"opacity":null,
                 "double":false,"seg":0,"sphereArc":null,"rot":null,"scale":null,"role":""}],
                "rot":null,"extra":[1,2]}})");
  DocumentResult doc = Catalogue::Load(files, "models").JSON();
  ASSERT_EQ(doc.error, "");
  // Searches for the potions section only, since the other categories surround it. The second part
  // keeps just shape, dims, color and pos: a missing pos is written as [0,0,0], while the other
  // absent settings, the model's null rot included, leave no trace. Colours keep their letter
  // case.
  EXPECT_NE(doc.body.find(
                R"("potions":{"full":{"parts":[{"shape":"sphere","dims":[0.3],"color":"#0000FF","rough":0.25,)"
                R"("metal":0.9,"emissive":"#ff0000","emissiveInt":2,"unlit":true,"wood":true,"opacity":0.4,)"
                R"("double":true,"seg":12,"sphereArc":[0,6.28,0,1.57],"pos":[1,2,3],"rot":[0.5,0,0],)"
                R"("scale":[1,2,1],"role":"liquid"},)"
                R"({"shape":"cone","dims":[0.1,0.2],"color":"#123456","pos":[0,0,0]}]}})"),
            std::string::npos)
      << doc.body;
}

TEST(Catalogue, LaterFilesReplaceEarlierOnesAndLooseFilesAreSkipped) {
  FakeModelFiles files;
  // Files lying directly in the root are not parsed, or the text in texture.json would fail the
  // load as bad JSON.
  files.add("models/monsters/a.json", kRat)
      .add("models/monsters/b.json",
           R"({"key":"rat","model":{"parts":[{"shape":"octa","dims":[0.3],"color":"#111111","pos":[0,0,0]}]}})")
      .add("models/texture.json", "not a model file")
      .add("models/README", "")
      .add("models/extras/x.json", kRat);
  Catalogue cat = Catalogue::Load(files, "models");
  ASSERT_EQ(cat.error(), "");
  CategoryResult monsters = cat.category("monsters");
  EXPECT_EQ(monsters.error, "");
  ASSERT_EQ(monsters.models.size(), 1u);
  // The fake tree lists b.json before a.json, so "octa" wins only if the loader puts the names in
  // order itself. Reading in listing order would leave the sphere from a.json.
  EXPECT_EQ(monsters.models.at("rat").parts.at(0).shape, "octa");

  // A fresh copy each time: changing one leaves the catalogue as it was.
  monsters.models.clear();
  EXPECT_EQ(cat.category("monsters").models.size(), 1u);

  // An unknown category is an empty result, not an error, so callers cannot tell it from a
  // category without models.
  EXPECT_TRUE(cat.category("nonsense").models.empty());
  EXPECT_EQ(cat.category("nonsense").error, "");
  // A folder beyond the ten is loaded but is not part of the document.
  EXPECT_EQ(cat.category("extras").models.size(), 1u);
  EXPECT_EQ(cat.JSON().body.find("extras"), std::string::npos);
}

// A model file with one part; `part` is the part's JSON object.
std::string withPart(const std::string& part) {
  // Puts the text in unchecked, so a case can pass something that is no object: "7" gives
  // "parts":[7].
  return R"({"key":"rat","model":{"parts":[)" + part + "]}}";
}

TEST(Catalogue, BrokenDataIsRememberedAsTheLoadError) {
  // One broken input and the message it must lead to.
  struct Case {
    const char* what;
    std::string bytes;     // of models/monsters/rat.json
    // Used by the first three cases. The fake tree then refuses to list that folder or read that
    // file, even though its contents are there.
    std::string unreadable;  // a path the tree refuses to read
    // For the "not JSON" case this is only the start of the message; the parser's own words follow
    // it.
    std::string error;     // after the prefix
  };
  const std::string file = "models/monsters/rat.json";
  // Each case breaks one thing, so the message can be tied to one rule. Messages name the file and
  // then the path to the value, counting from 0: in the last case the second part inside the first
  // part's group is model.parts[0].child.parts[1]. To cover a new rule, add a row here; the loop
  // below needs no change.
  const Case cases[] = {
      {"unreadable root", kRat, "models", "cannot list folder models"},
      {"unreadable category", kRat, "models/monsters", "cannot list folder models/monsters"},
      {"unreadable file", kRat, file, "cannot read " + file},
      {"not JSON", "{\"key\":", "", file + ": not JSON: "},
      {"not an object", "[]", "", file + ": file: want an object"},
      {"no key", R"({"model":{"parts":[]}})", "", file + ": key: missing"},
      {"key not text", R"({"key":5,"model":{"parts":[]}})", "", file + ": key: want a string"},
      {"empty key", R"({"key":"","model":{"parts":[]}})", "", file + ": key: empty"},
      {"no model", R"({"key":"rat"})", "", file + ": model: missing"},
      {"no parts", R"({"key":"rat","model":{}})", "", file + ": model.parts: want a list of parts"},
      {"parts not a list", R"({"key":"rat","model":{"parts":{}}})", "", file + ": model.parts: want a list of parts"},
      {"model rot", R"({"key":"rat","model":{"parts":[],"rot":[1,2]}})", "", file + ": model.rot: want 3 numbers"},
      {"part not an object", withPart("7"), "", file + ": model.parts[0]: want an object"},
      {"no shape", withPart(R"({"dims":[1],"color":"#000000"})"), "", file + ": model.parts[0].shape: missing"},
      {"unknown shape", withPart(R"({"shape":"pyramid","dims":[1],"color":"#000000"})"), "",
       file + ": model.parts[0].shape: unknown shape \"pyramid\""},
      {"no dims", withPart(R"({"shape":"box","color":"#000000"})"), "", file + ": model.parts[0].dims: missing"},
      {"too few box dims", withPart(R"({"shape":"box","dims":[1,1],"color":"#000000"})"), "",
       file + ": model.parts[0].dims: want 3 to 7 numbers for a box"},
      {"cylinder dims", withPart(R"({"shape":"cylinder","dims":[1,1],"color":"#000000"})"), "",
       file + ": model.parts[0].dims: want 3 numbers for a cylinder"},
      {"dims not numbers", withPart(R"({"shape":"sphere","dims":["1"],"color":"#000000"})"), "",
       file + ": model.parts[0].dims[0]: want a number"},
      {"negative size", withPart(R"({"shape":"sphere","dims":[-1],"color":"#000000"})"), "",
       file + ": model.parts[0].dims: sizes cannot be negative"},
      {"colour name", withPart(R"({"shape":"sphere","dims":[1],"color":"red"})"), "",
       file + ": model.parts[0].color: want \"#\" and six hexadecimal digits"},
      {"no colour", withPart(R"({"shape":"sphere","dims":[1]})"), "",
       file + ": model.parts[0].color: want \"#\" and six hexadecimal digits"},
      {"bad emissive", withPart(R"({"shape":"sphere","dims":[1],"color":"#000000","emissive":"#12345g"})"), "",
       file + ": model.parts[0].emissive: want \"#\" and six hexadecimal digits"},
      {"rough above 1", withPart(R"({"shape":"sphere","dims":[1],"color":"#000000","rough":1.5})"), "",
       file + ": model.parts[0].rough: want a number from 0 to 1"},
      {"flag not bool", withPart(R"({"shape":"sphere","dims":[1],"color":"#000000","unlit":1})"), "",
       file + ": model.parts[0].unlit: want true or false"},
      {"fractional seg", withPart(R"({"shape":"sphere","dims":[1],"color":"#000000","seg":2.5})"), "",
       file + ": model.parts[0].seg: want a whole number, 0 or more"},
      {"short pos", withPart(R"({"shape":"sphere","dims":[1],"color":"#000000","pos":[1,2]})"), "",
       file + ": model.parts[0].pos: want 3 numbers"},
      {"sphereArc", withPart(R"({"shape":"sphere","dims":[1],"color":"#000000","sphereArc":[0,1,2]})"), "",
       file + ": model.parts[0].sphereArc: want 4 numbers"},
      {"unknown role", withPart(R"({"shape":"sphere","dims":[1],"color":"#000000","role":"spin"})"), "",
       file + ": model.parts[0].role: unknown role \"spin\""},
      {"child of a solid",
       withPart(R"({"shape":"box","dims":[1,1,1],"color":"#000000","child":{"parts":[]}})"), "",
       file + ": model.parts[0].child: only a group holds a nested model"},
      {"group without child", withPart(R"({"shape":"group"})"), "",
       file + ": model.parts[0].child: a group needs a nested model"},
      {"group with dims", withPart(R"({"shape":"group","dims":[1],"child":{"parts":[]}})"), "",
       file + ": model.parts[0].dims: a group takes no sizes"},
      {"group with colour", withPart(R"({"shape":"group","color":"#000000","child":{"parts":[]}})"), "",
       file + ": model.parts[0].color: a group has no colour"},
      {"deep in a group",
       withPart(R"({"shape":"group","child":{"parts":[{"shape":"sphere","dims":[1],"color":"#000000"},
                     {"shape":"cone","dims":[1,2,3],"color":"#000000"}]}})"),
       "", file + ": model.parts[0].child.parts[1].dims: want 2 numbers for a cone"},
  };
  for (const Case& c : cases) {
    FakeModelFiles files;
    // A good file that is read first: its model must not survive the failure.
    files.add("models/armor/a.json", R"({"key":"plate","model":{"parts":[]}})").add(file, c.bytes);
    if (!c.unreadable.empty()) files.unreadable(c.unreadable);

    Catalogue cat = Catalogue::Load(files, "models");
    const std::string want = std::string(kLoadErrorPrefix) + c.error;
    // Compares only as much of the error as the case spells out. An error shorter than that is
    // taken whole and simply fails to match.
    EXPECT_EQ(cat.error().substr(0, want.size()), want) << c.what << ": " << cat.error();
    // The catalogue stays usable after a failed load: the document and the categories both answer
    // with the same remembered error. That holds for armor too, although the broken file belongs
    // to monsters.
    DocumentResult doc = cat.JSON();
    EXPECT_EQ(doc.error, cat.error()) << c.what;
    EXPECT_EQ(doc.body, "") << c.what;
    CategoryResult armor = cat.category("armor");
    EXPECT_EQ(armor.error, cat.error()) << c.what;
    EXPECT_TRUE(armor.models.empty()) << c.what;
  }
}

TEST(Catalogue, AFolderInsideACategoryIsNotAModelFile) {
  FakeModelFiles files;
  // The fake tree lists "sub" as an entry of monsters because a file lies beneath it, but holds no
  // file under that exact path, so reading it fails.
  files.add("models/monsters/rat.json", kRat).add("models/monsters/sub/deeper.json", kRat);
  // Unlike loose files in the root, an entry of a category folder that cannot be read is not
  // skipped: it fails the whole load. The comparison is exact, so nothing may follow the path.
  EXPECT_EQ(Catalogue::Load(files, "models").error(),
            std::string(kLoadErrorPrefix) + "cannot read models/monsters/sub");
}

TEST(Catalogue, TextureParametersAreServedAsTheyAreOrAsAnEmptyObject) {
  FakeModelFiles files;
  // The line breaks and indentation are there on purpose: parsing the text and writing it again
  // would lose them and fail the comparison below.
  const std::string bytes = "{\n  \"noiseFreq\": 6,\n  \"mortar\": 0.02\n}\n";
  files.add("models/texture.json", bytes).add("models/monsters/rat.json", kRat);
  EXPECT_EQ(TextureJSON(files, "models"), bytes);
  // The bytes stay in the tree, but read() checks the refused paths first.
  files.unreadable("models/texture.json");
  // Unlike a model file, unreadable texture parameters are not reported; the caller gets an empty
  // object that still parses as JSON.
  EXPECT_EQ(TextureJSON(files, "models"), "{}");
  // The same answer when the file does not exist at all.
  EXPECT_EQ(TextureJSON(FakeModelFiles(), "models"), "{}");
}

}  // namespace
}  // namespace tirn::models
