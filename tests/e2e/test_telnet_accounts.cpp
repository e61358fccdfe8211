// Player accounts on the telnet server of the real program: registering, logging in, wrong
// passwords, the failure limit, the unechoed password, two servers over one account file and
// the operator's commands against a running server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "e2e/e2e_support.h"
#include "e2e/telnet_client.h"

namespace {

using namespace std::chrono_literals;
using e2e::TelnetClient;

constexpr const char* kNamePrompt = "Enter your name, adventurer: ";

struct TelnetAccountsServer {
  TelnetAccountsServer(const e2e::TempDir& dir, const std::string& tag)
      : port(e2e::freePort()),
        prog({"-serve", "127.0.0.1:" + std::to_string(port), "-savedir", dir.file("saves"), "-accounts",
              dir.file("accounts.json")},
             "/dev/null", dir.file(tag + ".err")) {}
  int port;
  e2e::Program prog;
};

// Connects and gives the name; the next thing the server says follows.
void enterName(TelnetClient& c, int port, const std::string& name) {
  ASSERT_TRUE(c.Connect(port));
  ASSERT_TRUE(c.WaitFor(kNamePrompt)) << c.Got();
  c.Send(name + "\r\n");
}

// What arrives after `marker` (its last occurrence) up to the next `until`.
std::string between(const std::string& got, const std::string& marker, const std::string& until) {
  std::size_t from = got.rfind(marker);
  if (from == std::string::npos) return "<no " + marker + ">";
  from += marker.size();
  std::size_t to = got.find(until, from);
  return got.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Plays a moment under an account just logged into, then saves and quits.
void playAndSave(TelnetClient& c) {
  c.Send(" ");   // past the intro, or nothing on a resumed game
  c.Send("S");
  EXPECT_TRUE(c.WaitForClose());
  EXPECT_NE(c.Got().find("Goodbye."), std::string::npos) << c.Got();
}

// Registers a new name over a connection of its own, plays a moment and saves.
void registerAndSave(int port, const std::string& name, const std::string& password) {
  TelnetClient c;
  enterName(c, port, name);
  ASSERT_TRUE(c.WaitFor("Password: ")) << c.Got();
  c.Send(password + "\r\n");
  ASSERT_TRUE(c.WaitFor("Password again: ")) << c.Got();
  c.Send(password + "\r\n");
  ASSERT_TRUE(c.WaitFor("\x1b[")) << c.Got();  // the game draws
  playAndSave(c);
}

// Runs the program with `input` on its standard input; its exit status.
int runWithInput(const std::vector<std::string>& args, const std::string& input, const std::string& errPath) {
  std::string cmd = "printf '" + input + "' | '" TIRN_BINARY "'";  // input: a printf format without %
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " 2>'" + errPath + "'";
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(TelnetAccountsE2E, RegisterThenLogInWithThePasswordNeverEchoed) {
  e2e::TempDir dir;
  TelnetAccountsServer server(dir, "server");
  {
    TelnetClient c;
    enterName(c, server.port, "Rook");
    ASSERT_TRUE(c.WaitFor("Password: ")) << c.Got();
    c.Send("s3cr3t-word\r\n");
    ASSERT_TRUE(c.WaitFor("Password again: ")) << c.Got();
    c.Send("s3cr3t-word\r\n");
    ASSERT_TRUE(c.WaitFor("\x1b[")) << c.Got();  // the game draws
    playAndSave(c);
    // The name was echoed as typed; the password not at all, only the line end.
    EXPECT_NE(c.Got().find(std::string(kNamePrompt) + "Rook\r\n"), std::string::npos);
    EXPECT_EQ(c.Got().find("s3cr3t"), std::string::npos) << c.Got();
    EXPECT_NE(c.Got().find("A new name: choose a password"), std::string::npos);
    EXPECT_EQ(between(c.Got(), "Password: ", "Password again: "), "\r\n");
  }
  {
    TelnetClient c;
    enterName(c, server.port, "rook");
    ASSERT_TRUE(c.WaitFor("Password: ")) << c.Got();
    c.Send("guess\r\n");
    ASSERT_TRUE(c.WaitFor("Wrong password.\r\n")) << c.Got();
    ASSERT_TRUE(c.WaitFor("Password: ", c.Got().find("Wrong password."))) << c.Got();
    c.Send("s3cr3t-word\r\n");
    EXPECT_TRUE(c.WaitFor("Resuming your saved game...")) << c.Got();
    EXPECT_EQ(c.Got().find("again"), std::string::npos) << "a known name asks once";
    c.Send("q");
    EXPECT_TRUE(c.WaitForClose());
  }
  {
    // A new name typed two different ways is not registered.
    TelnetClient c;
    enterName(c, server.port, "newt");
    ASSERT_TRUE(c.WaitFor("Password: "));
    c.Send("one\r\n");
    ASSERT_TRUE(c.WaitFor("Password again: "));
    c.Send("two\r\n");
    EXPECT_TRUE(c.WaitFor("The two passwords differ."));
  }
  {
    TelnetClient c;
    enterName(c, server.port, "!!!");
    EXPECT_TRUE(c.WaitForClose());
    EXPECT_NE(c.Got().find("that name cannot be registered"), std::string::npos) << c.Got();
  }

  std::string path = dir.file("accounts.json");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = e2e::readFile(path);
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(text).size(), 1u) << text;
  EXPECT_EQ(server.prog.Err().find("s3cr3t"), std::string::npos);
}

TEST(TelnetAccountsE2E, ThreeWrongTriesCloseAndFiveFailuresLockTheName) {
  e2e::TempDir dir;
  TelnetAccountsServer server(dir, "server");
  registerAndSave(server.port, "mole", "right");
  auto start = std::chrono::steady_clock::now();
  {
    TelnetClient c;
    enterName(c, server.port, "mole");
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(c.WaitFor("Password: ", c.Got().rfind("Wrong password.") + 1)) << c.Got();
      c.Send("wrong" + std::to_string(i) + "\r\n");
      ASSERT_TRUE(c.WaitFor("Wrong password.", c.Got().rfind("Password: "))) << c.Got();
    }
    EXPECT_TRUE(c.WaitForClose());
    EXPECT_NE(c.Got().find("Wrong password. Goodbye."), std::string::npos) << c.Got();
  }
  // Each wrong try waits a second before the answer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3s);
  {
    TelnetClient c;
    enterName(c, server.port, "mole");
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(c.WaitFor("Password: ", c.Got().rfind("Wrong password.") + 1)) << c.Got();
      c.Send("wrong\r\n");
      ASSERT_TRUE(c.WaitFor("Wrong password.", c.Got().rfind("Password: "))) << c.Got();
    }
    ASSERT_TRUE(c.WaitFor("Password: ", c.Got().rfind("Wrong password.")));
    c.Send("right\r\n");
    EXPECT_TRUE(c.WaitForClose());
    EXPECT_NE(c.Got().find("too many failed logins; try again in a few minutes"), std::string::npos) << c.Got();
  }
  EXPECT_NE(server.prog.Err().find("wrong password for \"mole\" from 127.0.0.1"), std::string::npos);
}

TEST(TelnetAccountsE2E, TwoServersShareTheFileAndTheOperatorChangesItUnderThem) {
  e2e::TempDir dir;
  TelnetAccountsServer first(dir, "first");
  TelnetAccountsServer second(dir, "second");
  registerAndSave(first.port, "Ann", "first-pw");
  {
    // The second server knows the name registered on the first.
    TelnetClient c;
    enterName(c, second.port, "ann");
    ASSERT_TRUE(c.WaitFor("Password: "));
    EXPECT_EQ(c.Got().find("A new name"), std::string::npos);
    c.Send("first-pw\r\n");
    EXPECT_TRUE(c.WaitFor("Resuming your saved game...")) << c.Got();
    c.Send("q");
    EXPECT_TRUE(c.WaitForClose());
  }

  std::string file = dir.file("accounts.json");
  ASSERT_EQ(runWithInput({"-accounts", file, "-resetpassword", "ANN"}, "new-pw\\nnew-pw\\n", dir.file("reset.err")), 0)
      << e2e::readFile(dir.file("reset.err"));
  {
    TelnetClient c;
    enterName(c, second.port, "ann");
    ASSERT_TRUE(c.WaitFor("Password: "));
    c.Send("first-pw\r\n");
    ASSERT_TRUE(c.WaitFor("Wrong password.")) << c.Got();
    ASSERT_TRUE(c.WaitFor("Password: ", c.Got().find("Wrong password.")));
    c.Send("new-pw\r\n");
    EXPECT_TRUE(c.WaitFor("Resuming your saved game...")) << c.Got();
    c.Send("q");
    EXPECT_TRUE(c.WaitForClose());
  }
  EXPECT_EQ(runWithInput({"-accounts", file, "-resetpassword", "ann"}, "a\\nb\\n", dir.file("differ.err")), 1);
  EXPECT_NE(e2e::readFile(dir.file("differ.err")).find("the two passwords differ"), std::string::npos);
  EXPECT_EQ(runWithInput({"-accounts", file, "-resetpassword", "zed"}, "a\\na\\n", dir.file("zed.err")), 1);
  EXPECT_NE(e2e::readFile(dir.file("zed.err")).find("no account \"zed\""), std::string::npos);

  ASSERT_EQ(runWithInput({"-accounts", file, "-removeaccount", "ann"}, "", dir.file("remove.err")), 0)
      << e2e::readFile(dir.file("remove.err"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("saves/ann.json"))) << "the save stays";
  {
    TelnetClient c;
    enterName(c, first.port, "ann");
    EXPECT_TRUE(c.WaitFor("A new name: choose a password")) << c.Got();
  }
}

}  // namespace
