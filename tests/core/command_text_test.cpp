/*
 * Checks how a command line is cut into program and arguments, how a folder is derived from it,
 * and how a shell launch is repeated with elevation. The text tests are direct calls or tables
 * with no shared state. The launch tests hand a scripted fake shell to the retry helper, so no
 * process is started and the verbs it received can be read back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/command_text.h"

namespace rp {
namespace {

TEST(SplitCommand, QuotedProgramWithBlankAndQuotedArguments) {
  std::u16string program, arguments;
  SplitCommand(u"  \"C:\\Program Files\\Tool\\tool.exe\" /x \"a b\" c", program, arguments);
  EXPECT_EQ(program, u"C:\\Program Files\\Tool\\tool.exe");
  EXPECT_EQ(arguments, u"/x \"a b\" c");
}

TEST(SplitCommand, Table) {
  // Only one blank after the program is consumed: the two blanks before readme.txt leave one in
  // the arguments.
  struct Case {
    const char16_t* command;
    const char16_t* program;
    const char16_t* arguments;
  } cases[] = {
      {u"notepad.exe", u"notepad.exe", u""},
      {u"notepad.exe  readme.txt", u"notepad.exe", u" readme.txt"},
      {u"C:\\a\" b\"\\c.exe arg", u"C:\\a b\\c.exe", u"arg"},  // quotes in the middle of the path
      {u"\"C:\\no end", u"C:\\no end", u""},                    // unterminated quote takes the rest
      {u"", u"", u""},
      {u"\t\"x y\"\targ", u"x y", u"arg"},
  };
  for (const Case& c : cases) {
    // Both outputs start filled, so a row that expects empty text fails if SplitCommand leaves
    // them untouched.
    std::u16string program = u"old", arguments = u"old";
    SplitCommand(c.command, program, arguments);
    EXPECT_EQ(program, c.program);
    EXPECT_EQ(arguments, c.arguments);
  }
}

TEST(CommandFolder, Table) {
  // The folder loses its last backslash except at a drive root, where C: alone would mean the
  // current folder of that drive.
  struct Case {
    const char16_t* command;
    const char16_t* folder;
  } cases[] = {
      {u"\"C:\\Program Files\\Tool\\tool.exe\" /x", u"C:\\Program Files\\Tool"},
      {u"C:\\tool.exe", u"C:\\"},
      {u"C:tool.exe", u"C:"},
      {u"tool.exe /x", u""},
      {u"C:\\a\\b.exe;D:\\c\\d.exe", u"C:\\a"},          // only up to the first ';'
      {u"\"C:\\x;y\\b.exe\" ;D:\\c\\d.exe", u"C:\\x;y"},  // a quoted ';' does not count
      {u"\\\\server\\share\\t.exe", u"\\\\server\\share"},
  };
  for (const Case& c : cases) EXPECT_EQ(commandFolderCandidate(c.command), c.folder);
}

TEST(CommandFolder, BlankText) {
  EXPECT_TRUE(isBlankText(u""));
  EXPECT_TRUE(isBlankText(u" \t "));
  EXPECT_FALSE(isBlankText(u" a "));
}

}  // namespace
}  // namespace rp

namespace rp {
namespace {

// A shell that refuses the first call with access denied and records the verbs it was given.
struct FakeShell {
  std::vector<std::u16string> verbs;
  // Handed out front to back, one per call; once the list is used up the answer is 42, a success.
  std::vector<std::intptr_t> answers;
  std::intptr_t operator()(std::u16string_view verb) {
    verbs.emplace_back(verb);
    std::intptr_t answer = answers.empty() ? 42 : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return answer;
  }
};

TEST(ShellElevationRetry, DefaultAndOpenVerbsAskForElevationOnce) {
  for (const char16_t* verb : {u"", u"open", u"OPEN"}) {
    FakeShell shell{{}, {5, 42}};
    // std::ref keeps the calls on this object; a copy would record the verbs out of the test's
    // sight.
    EXPECT_TRUE(shellExecuteWithElevationRetry(verb, std::ref(shell)));
    ASSERT_EQ(shell.verbs.size(), 2u);
    EXPECT_EQ(shell.verbs[0], verb);
    EXPECT_EQ(shell.verbs[1], u"runas");
  }
  FakeShell refused{{}, {5, 5}};  // elevation refused
  EXPECT_FALSE(shellExecuteWithElevationRetry(u"", std::ref(refused)));
  EXPECT_EQ(refused.verbs.size(), 2u);
}

TEST(ShellElevationRetry, OtherVerbsAndOtherAnswers) {
  // Access denied is not retried here, since runas would replace the verb that was asked for.
  FakeShell unpin{{}, {5}};
  EXPECT_FALSE(shellExecuteWithElevationRetry(u"taskbarunpin", std::ref(unpin)));
  EXPECT_EQ(unpin.verbs.size(), 1u);
  FakeShell missing{{}, {2}};  // file not found: no retry
  EXPECT_FALSE(shellExecuteWithElevationRetry(u"open", std::ref(missing)));
  EXPECT_EQ(missing.verbs.size(), 1u);
  // Success starts above 32, so 32 itself still fails and 33 passes.
  FakeShell boundary{{}, {32}};
  EXPECT_FALSE(shellExecuteWithElevationRetry(u"", std::ref(boundary)));
  FakeShell fine{{}, {33}};
  EXPECT_TRUE(shellExecuteWithElevationRetry(u"print", std::ref(fine)));
}

}  // namespace
}  // namespace rp
