// SPDX-License-Identifier: GPL-3.0-or-later
// The real program driven from its command line: options, answers typed from arguments,
// exit statuses, what standard error says, and the files made, byte for byte those of the
// piped dialogue given the same answers. Also the installed program and its man pages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gifwrite/gif_writer.h"
#include "rules/version.h"
#include "tests/shell.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mode13::gifwrite::MakeGif;
using mode13::testing::Output;
using mode13::testing::Quote;
using mode13::testing::ReadAll;
using mode13::testing::Shell;
using mode13::testing::TempDir;

// Text with no newline comes back whole, because find then gives npos and substr takes that as "to
// the end"; empty text gives an empty line.
std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// A newline ends a line here rather than parting two, so "a\nb\n" gives "a" and "b" with no empty
// third entry. The tests that count messages rely on this: one message is one entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The pictures the tests convert, each made on the spot.
std::map<std::string, std::string> Pictures() {
  // Eight by four pixels make the 32 bytes that the expected messages report for TEMP.RAW, and the
  // 6 gives 2 to the 6th, or 64, colours.
  const std::string good = MakeGif(8, 4, std::vector<uint8_t>(32, 3), 6);  // 64 colours
  std::string gif89 = good;
  // Bytes 3 to 5 of a GIF are its version. The replacement is as long as what it replaces, so the
  // rest of the file stays in place and this picture differs from pic.gif in its version alone.
  gif89.replace(3, 3, "89a");
  return {
      {"pic.gif", good},
      {"Other.GIF", MakeGif(4, 4, std::vector<uint8_t>(16, 9), 5)},
      {"new89.gif", gif89},
      {"few.gif", MakeGif(4, 2, std::vector<uint8_t>(8, 1), 4)},  // 16 colours
      {"wide.gif", MakeGif(2049, 1, std::vector<uint8_t>(2049, 0), 5)},
      {"photo.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(32, '\0')},
      {"cut.gif", good.substr(0, 12)},  // ends inside its colour table
  };
}

// What one run of the program left behind, filled in by RunIn. Names in made are spelled as they
// are on the disk, so a lookup has to match their case.
struct Result {
  int status = -1;
  std::string out, err;
  std::map<std::string, std::string> made;  // every file the run left that was not there
};

// One run in a fresh directory holding the pictures (and any extra files).
Result RunIn(const std::string& args, const std::string& keys,
             const std::map<std::string, std::string>& extra = {}) {
  TempDir dir(TempDir::Current::kNo);
  std::map<std::string, std::string> files = Pictures();
  // Inserting into a map keeps the entry already there, so an extra file can add a name but can't
  // replace one of the pictures.
  files.insert(extra.begin(), extra.end());
  for (const auto& [name, bytes] : files) dir.Write(name, bytes);
  // The key file is written even when there are no keys, so standard input is a file in every run:
  // without keys it ends at once, and it is no terminal, which the --frontend=term case depends
  // on.
  dir.Write(".keys", keys);
  Result r;
  // The arguments go to the shell unquoted, so it splits them into words and honours quotes inside
  // them, as in 'My Photo 2024.gif'. The cd comes first because the redirections and the names in
  // the arguments are relative to the run's directory.
  r.status = Shell("cd " + Quote(dir.path().string()) + " && " + Quote(MODE13_BINARY) + " " + args +
                   " < .keys > .out 2> .err");
  r.out = ReadAll(dir.path() / ".out");
  r.err = ReadAll(dir.path() / ".err");
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    // Names that begin with a dot are left out, which keeps .keys, .out and .err from counting as
    // files the program made. A dot file left by the program itself would not be listed either.
    if (name[0] == '.') continue;
    // An input is passed over only while its bytes are unchanged. One that the run overwrote is
    // listed in made, so a test that expects no files also notices a damaged picture. The count
    // comes first because at throws for a name that isn't there.
    if (files.count(name) && ReadAll(entry.path()) == files.at(name)) continue;
    r.made[name] = ReadAll(entry.path());
  }
  return r;
}

TEST(CommandLine, ArgumentsAnswerTheDialogueAndExitStatusesTellTheOutcome) {
  const std::string kOld = "an old work file";
  // Each row is one command line and what it must lead to. The first row, for example, gives only
  // pic.gif, and must leave the same files as typing pic for the input, pic for the output, c for
  // the method and y. In same_as_keys a null pointer means that the files aren't compared at all,
  // unlike an empty string.
  const struct {
    const char* args;
    int status;
    const char* first_err_line;
    // The piped dialogue's keys that must make the same files; empty: no files made.
    const char* same_as_keys;
    // Puts a TEMP.RAW in the directory before the run, and before the dialogue it is compared
    // with. The keys of such rows have one more answer, n or y, ahead of the input name.
    bool old_work_file = false;
    // When false, first_err_line need only be how the line starts, which leaves the rest open,
    // such as the list after "GIFs here: ".
    bool whole_line = false;  // first_err_line is the whole line
  } kCases[] = {
      {"--batch pic.gif", 0,
       "mode13: wrote pic.BLD (64,007 bytes) and pic.PLT (775 bytes); TEMP.RAW kept (32 bytes)",
       " \npic\npic\nc\ny\n"},
      {"--batch -m i -o out pic", 0,
       "mode13: wrote out.BLD (64,007 bytes) and out.PLT (775 bytes); TEMP.RAW kept (32 bytes)",
       " \npic\nout\ni\n"},
      {"--batch --method=interpolation PIC.GIF", 0,
       "mode13: wrote PIC.BLD (64,007 bytes) and PIC.PLT (775 bytes); TEMP.RAW kept (32 bytes)",
       " \nPIC\nPIC\ni\n"},
      {"--batch -mc --out=x pic", 0, "mode13: wrote x.BLD (64,007 bytes) and x.PLT",
       " \nn\npic\nx\nc\ny\n", true},
      {"--batch --reuse -m i pic", 0, "mode13: wrote pic.BLD (64,007 bytes) and pic.PLT",
       " \ny\npic\npic\ni\n", true},
      {"-m i pic", 0, "mode13: wrote pic.BLD", " \npic\npic\ni\n"},  // piped, from arguments
      {"--batch -m i pic Other", 0, "mode13: wrote pic.BLD", nullptr},
      {"--batch -m i few pic", 1,
       "mode13: few.gif has 16 colours and 32 or more are needed: huewiden few.gif -o FEW~1.gif",
       nullptr},
      {"--batch new89", 1,
       "mode13: new89.gif is a GIF89a picture, not GIF87a: huewiden new89.gif -o NEW89~1.gif "
       "makes one",
       ""},
      {"--batch wide", 1,
       "mode13: wide.gif is 2,049 pixels wide, 2,048 at most: huewiden wide.gif -o WIDE~1.gif", ""},
      {"--batch photo.png", 64,
       "mode13: photo.png is a PNG picture; only NAME.GIF is read: huewiden photo.png -o "
       "photo.gif makes one",
       ""},
      // The error is the console's, not a file call's: no host reason follows it.
      {"--batch cut", 1,
       "mode13: run-time error 5: the GIF ends inside its header or colour table, or a name or "
       "position is out of range: the file is probably cut short",
       "", false, true},
      {"--batch missing", 64, "mode13: there is no missing.GIF (GIFs here: ", ""},
      {"--batch -o toolongname pic", 64,
       "mode13: output names have at most 8 characters (directory included); toolongname has 11: "
       "give a shorter one with -o NAME, such as -o TOOLON~1",
       "", false, true},
      {"--batch -o sub/toolong pic", 64,
       "mode13: output names have at most 8 characters (directory included); sub/toolong has 11: "
       "give a shorter one with -o NAME",
       ""},
      {"--batch -o pic.bld pic", 64, "mode13: output names are given without an extension", ""},
      {"--batch -o sub/ pic", 64, "mode13: the output name 'sub/' has no base name", ""},
      {"--batch -m i -o C: pic", 64, "mode13: the output name 'C:' has no base name", ""},
      {"--batch -o sub/x pic", 1,
       "mode13: the directory sub/ of the output name sub/x does not exist", ""},
      {"--batch -m interp -o i pic", 0, "mode13: wrote i.BLD", " \npic\ni\ni\n"},
      {"--batch -qmi pic", 0, "", " \npic\npic\ni\n"},
      {"--batch pic pic.GIF", 64, "mode13: wrote pic.BLD", nullptr},  // the second: its own line
      {"-o x pic Other", 64, "mode13: --output names the pair of one INPUT only; 2 were given", ""},
      {"--batch", 64, "mode13: --batch needs an INPUT", ""},
      {"--bogus pic", 64, "mode13: unrecognized option '--bogus'", ""},
      {"--help=x pic", 64, "mode13: option '--help' doesn't allow an argument", ""},
      {"-x pic", 64, "mode13: invalid option -- 'x'", ""},
      {"-m z pic", 64, "mode13: invalid method 'z': interpolation (i) or averaging (c)", ""},
      {"--frontend=tv pic", 64, "mode13: invalid front-end 'tv': window, terminal or piped", ""},
      {"-o", 64, "mode13: option '-o' requires an argument", ""},
      // The host cannot give what was asked (standard input here is a file).
      {"--frontend=term -m i pic", 69, "mode13: standard input and output are not both a terminal.",
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    std::map<std::string, std::string> extra;
    if (c.old_work_file) extra["TEMP.RAW"] = kOld;
    const Result r = RunIn(c.args, "", extra);
    EXPECT_EQ(r.status, c.status);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that doesn't scan the whole text.
    EXPECT_EQ(FirstLine(r.err).rfind(c.first_err_line, 0), 0u) << r.err;
    if (c.whole_line) {
      EXPECT_EQ(FirstLine(r.err), c.first_err_line);
    }
    // Status 64 covers both a wrong option and a wrong file name, and only the first should point
    // to --help. The kind is told from the message's own words, and the comparison works both
    // ways: "invalid method 'z'" must bring the hint, while "the output name 'sub/' has no base
    // name" must come without it.
    if (c.status == 64) {
      const bool option_error = r.err.find("option") != std::string::npos ||
                                r.err.find("needs an INPUT") != std::string::npos ||
                                r.err.find("invalid") != std::string::npos ||
                                r.err.find("one INPUT only") != std::string::npos;
      EXPECT_EQ(r.err.find("Try 'mode13 --help' for more information.") != std::string::npos,
                option_error);
    }
    // A batch run draws no dialogue, so standard output has to stay empty whether the run succeeds
    // or fails; its reports go to standard error.
    if (std::string(c.args).find("--batch") != std::string::npos) {
      EXPECT_EQ(r.out, "");
    }
    // The null test has to come before the next one, which reads the first character.
    if (!c.same_as_keys) continue;
    if (*c.same_as_keys == '\0') {
      // The message after << is evaluated only when the check fails, so begin() is not
      // dereferenced on an empty map.
      EXPECT_TRUE(r.made.empty()) << r.made.begin()->first;
      continue;
    }
    // The reference run has no arguments and gets all its answers from the keys. It starts with
    // the same extra files, so any difference in the results comes from how the answers were
    // given.
    const Result typed = RunIn("", c.same_as_keys, extra);
    EXPECT_EQ(typed.status, 0) << typed.err;
    // Without this, a dialogue that made nothing would pass the loop below with nothing compared.
    ASSERT_FALSE(typed.made.empty());
    for (const auto& [name, bytes] : typed.made) {
      // Its contents are not compared, but it still counts in the size check after the loop.
      if (name == "tempraw.inf") continue;  // its times are the run's own
      // This must stop the test rather than go on, since at throws on a missing name.
      ASSERT_TRUE(r.made.count(name)) << name;
      // The comparison is made inside EXPECT_TRUE, so a failure prints the file's name and not its
      // 64,007 bytes.
      EXPECT_TRUE(r.made.at(name) == bytes) << name << " differs";
    }
    // The loop finds files that the argument run lacks; the equal counts find those it made beyond
    // the dialogue's.
    EXPECT_EQ(r.made.size(), typed.made.size());
  }
}

TEST(CommandLine, SeveralInputsEachToItsOwnPairAndTheWorstStatus) {
  // The input that fails stands in the middle, so the pair for Other shows that the queue went on
  // after it. Two inputs end with 0 and few with 1, and the program returns the highest.
  const Result r = RunIn("--batch -m i pic few Other", "");
  EXPECT_EQ(r.status, 1);
  for (const char* name : {"pic.BLD", "pic.PLT", "Other.BLD", "Other.PLT"}) {
    EXPECT_TRUE(r.made.count(name)) << name;
  }
  EXPECT_FALSE(r.made.count("few.BLD"));
  // Each run says its piece as it ends.
  const std::vector<std::string> lines = Lines(r.err);
  // The lines are indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(lines.size(), 3u) << r.err;
  EXPECT_EQ(lines[0].rfind("mode13: wrote pic.BLD", 0), 0u);
  EXPECT_EQ(lines[1].rfind("mode13: few.gif has 16 colours and 32 or more are needed", 0), 0u);
  EXPECT_EQ(lines[2].rfind("mode13: wrote Other.BLD", 0), 0u);
}

TEST(CommandLine, ABatchIsAQueueInWhichEachInputStandsAlone) {
  // The long-named photo gets the same bytes as pic.gif, which is what lets the two .BLD files be
  // compared at the end.
  const std::string good = Pictures().at("pic.gif");
  // The two added files test how names are taken. MYPHOT~1.PLT alone, without its .BLD, is enough
  // to use up number 1, so both halves of the new pair get ~2. The lower-case other.bld blocks the
  // output of Other although the case differs.
  const Result r = RunIn(
      "--batch -m i 'My Photo 2024.gif' missing new89 pic Other", "",
      {{"My Photo 2024.gif", good}, {"MYPHOT~1.PLT", "a pair's half"}, {"other.bld", "kept"}});
  EXPECT_EQ(r.status, 64);  // the worst: a missing GIF and an existing pair; the GIF89a is 1
  const std::vector<std::string> lines = Lines(r.err);
  // Five inputs give six lines, because the photo has two: one for the name chosen for it and one
  // for the pair written.
  ASSERT_EQ(lines.size(), 6u) << r.err;
  EXPECT_EQ(lines[0],
            "mode13: My Photo 2024.gif: \"My Photo 2024\" is not a DOS name, so the picture is "
            "MYPHOT~2.BLD and MYPHOT~2.PLT");
  EXPECT_EQ(lines[1].rfind("mode13: wrote MYPHOT~2.BLD (64,007 bytes) and MYPHOT~2.PLT", 0), 0u);
  EXPECT_EQ(lines[2].rfind("mode13: there is no missing.GIF", 0), 0u);
  EXPECT_EQ(lines[3].rfind("mode13: new89.gif is a GIF89a picture", 0), 0u);
  EXPECT_EQ(lines[4].rfind("mode13: wrote pic.BLD", 0), 0u);
  EXPECT_EQ(lines[5].rfind("mode13: other.bld exists, and a picture is never replaced", 0), 0u);
  // Comparing the whole set also shows that the refused inputs left nothing. The two files put
  // there beforehand are absent because RunIn leaves out files whose bytes haven't changed.
  std::set<std::string> made;
  for (const auto& [name, bytes] : r.made) made.insert(name);
  EXPECT_EQ(made, (std::set<std::string>{"MYPHOT~2.BLD", "MYPHOT~2.PLT", "pic.BLD", "pic.PLT",
                                         "temp.raw", "tempraw.inf"}));
  EXPECT_EQ(r.made.at("pic.BLD"), r.made.at("MYPHOT~2.BLD"));  // the same picture
}

// RunIn lists only the top level of its directory, so this test starts the program itself and
// looks inside out. The runs share one directory and build on each other, so their order matters.
TEST(CommandLine, ATargetDirectoryTakesThePairsAndTheWorkFile) {
  TempDir dir(TempDir::Current::kNo);
  dir.Write("pic.gif", Pictures().at("pic.gif"));
  // The target has to exist before the run: the last case shows that a directory that isn't there
  // is an error and is not created.
  fs::create_directory(dir.path() / "out");
  const std::string in = "cd " + Quote(dir.path().string()) + " && " + Quote(MODE13_BINARY);
  EXPECT_EQ(Shell(in + " --batch -m i -t out pic 2> err.txt"), 0);
  for (const char* name : {"out/pic.BLD", "out/pic.PLT", "out/temp.raw"}) {
    EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  }
  // The work file goes with the pair and must not be left where the program was started.
  EXPECT_FALSE(fs::exists(dir.path() / "temp.raw"));
  EXPECT_EQ(ReadAll(dir.path() / "err.txt")
                .rfind("mode13: wrote out/pic.BLD (64,007 bytes) and "
                       "out/pic.PLT (775 bytes); out/TEMP.RAW kept",
                       0),
            0u)
      << ReadAll(dir.path() / "err.txt");
  // The same by the other name it goes by, shortened as far as it stays apart from --output.
  EXPECT_EQ(Shell(in + " --batch -m i --output-d out -o pic2 pic 2> err.txt"), 0);
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "pic2.BLD"));
  // INPUTs are named from where the program was started, in its lines too.
  EXPECT_EQ(Shell(in + " --batch -t out missing 2> err.txt"), 64);
  EXPECT_EQ(ReadAll(dir.path() / "err.txt")
                .rfind("mode13: there is no ./missing.GIF (GIFs in ./: pic)", 0),
            0u)
      << ReadAll(dir.path() / "err.txt");
  // The GIFs the message offers are the first few in the order ls shows them.
  for (const char* name : {"delta.gif", "bravo.gif", "echo.gif", "alpha.gif"}) {
    // They are written out of order, so the sorted list can't come from the order of creation.
    // Four GIFs are one more than the message shows: alpha, bravo and delta are named, and echo
    // falls under the dots.
    dir.Write(std::string("out/") + name, Pictures().at("pic.gif"));
  }
  EXPECT_EQ(Shell(in + " --batch out/missing 2> err.txt"), 64);
  EXPECT_EQ(
      ReadAll(dir.path() / "err.txt")
          .rfind("mode13: there is no out/missing.GIF (GIFs in out/: alpha, bravo, delta, ...)", 0),
      0u)
      << ReadAll(dir.path() / "err.txt");
  // Here the whole text is compared, including the host's reason and the final newline, so no
  // other line may come before or after it.
  EXPECT_EQ(Shell(in + " --batch -t nowhere pic 2> err.txt"), 1);
  EXPECT_EQ(ReadAll(dir.path() / "err.txt"),
            "mode13: cannot work in the target directory nowhere: No such file or directory\n");
}

TEST(CommandLine, HelpAndVersion) {
  // Help that was asked for is a success: it goes to standard output with status 0, and standard
  // error stays empty.
  const Result help = RunIn("--help", "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(FirstLine(help.out), "Usage: mode13 [OPTION]... [INPUT]...");
  for (const char* word :
       {"-o, --output=NAME", "-m, --method=METHOD", "-t, --target-directory=DIR", "--reuse",
        "--no-reuse", "--batch", "-j, --jobs=N", "-q, --quiet", "--frontend=KIND", "--help",
        "--version", "TEMP.RAW", "tempraw.inf", "MODE13_GRAPHICS", "NO_COLOR", "man mode13"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  // The newline and two spaces before each number, and the space after it, tie the match to the
  // start of a table row, so a 1 inside some other number doesn't count.
  for (const char* status :
       {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  64 ", "\n  69 ", "\n  128+N "}) {
    EXPECT_NE(help.out.find(status), std::string::npos) << status;
  }
  EXPECT_TRUE(help.made.empty());
  const Result version = RunIn("--version", "");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(FirstLine(version.out).rfind("mode13 ", 0), 0u);
  EXPECT_NE(FirstLine(version.out).find_first_of("0123456789"), std::string::npos);
}

TEST(CommandLine, EveryToolGivesTheOneVersionAndEndsItsHelpWithWhereToReport) {
  // The expected text comes from the function linked into this test, and each program's output is
  // held against it.
  const std::string report = mode13::rules::ReportText();
  for (const char* tool : {"mode13", "huewiden", "bld2png"}) {
    const std::string program = Quote((fs::path(MODE13_BUILD_DIR) / tool).string());
    // A tool may add lines of its own (the libraries it reads with) after the common ones.
    EXPECT_EQ(Output(program + " --version").rfind(mode13::rules::VersionText(tool), 0), 0u)
        << tool;
    const std::string help = Output(program + " --help");
    // The next line subtracts these sizes. They are unsigned, so a help text shorter than the
    // report would wrap round to a huge position and substr would throw.
    ASSERT_GT(help.size(), report.size()) << tool;
    EXPECT_EQ(help.substr(help.size() - report.size()), report) << tool;
  }
}

TEST(CommandLine, PipedDialogueExplainsARefusedNameOnStandardError) {
  // An input typed with its extension, then a missing one; then the keys run out.
  const Result r = RunIn("", " \npic.gif\nnothere\n");
  EXPECT_EQ(r.status, 3);
  const std::string first =
      "mode13: type names without their extension (.GIF is added): type pic for pic.gif\n";
  // The rest is cut off at the length of this line, which makes sense only if the text really
  // starts with it.
  ASSERT_EQ(r.err.rfind(first, 0), 0u) << r.err;
  const std::string second = r.err.substr(first.size());
  EXPECT_EQ(second.rfind("mode13: there is no nothere.GIF (GIFs here: ", 0), 0u) << second;
  // The search starts at the bracket that closes the list of GIFs, so the list itself is free, but
  // the advice and the end-of-input message must follow each other directly.
  EXPECT_NE(second.find("): check the name (given without .GIF)\n"
                        "mode13: the input ended while the program was waiting for a key\n"),
            std::string::npos)
      << second;
}

TEST(Installed, LaysOutItsFilesRunsFromAnotherDirectoryAndUninstallsToNothing) {
  TempDir root(TempDir::Current::kNo);
  // The scripts are found from the test data directory by going up two levels: X/tests/data leads
  // to X/scripts.
  const fs::path scripts = fs::path(MODE13_TEST_DATA).parent_path().parent_path() / "scripts";
  // An assignment in front of a command sets the variable for that command alone. The space at the
  // end parts it from the sh that follows.
  const std::string destdir = "DESTDIR=" + Quote(root.path().string()) + " ";
  ASSERT_EQ(Shell(destdir + "sh " + Quote((scripts / "install.sh").string()) + " " +
                  Quote(MODE13_BUILD_DIR) + " /usr/local > /dev/null"),
            0);
  // The staging root goes in front of the prefix given to the script, so /usr/local lands inside
  // the temporary directory and not on the machine.
  const fs::path prefix = root.path() / "usr" / "local";
  for (const char* file :
       {"bin/mode13", "bin/bld2png", "bin/huewiden", "share/man/man1/mode13.1",
        "share/man/man1/bld2png.1", "share/man/man1/huewiden.1", "share/doc/mode13/README.md",
        "share/doc/mode13/NEWS", "share/doc/mode13/COPYING", "lib/mode13/mode13-window.so",
        "lib/mode13/mode13-terminal.so"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  }
  // The programs run in a second directory, so nothing they write falls under the root, which must
  // be empty after the uninstall.
  TempDir work(TempDir::Current::kNo);
  work.Write("pic.gif", Pictures().at("pic.gif"));
  const std::string in = "cd " + Quote(work.path().string()) + " && ";
  EXPECT_EQ(
      Shell(in + Quote((prefix / "bin" / "mode13").string()) + " --batch -m i pic 2> /dev/null"),
      0);
  EXPECT_EQ(fs::file_size(work.path() / "pic.BLD"), 64007u);
  // This reads the pair that the installed mode13 has just made, so the two programs are tested
  // together and in this order.
  EXPECT_EQ(Shell(in + Quote((prefix / "bin" / "bld2png").string()) + " pic"), 0);
  EXPECT_TRUE(fs::exists(work.path() / "pic.png"));

  // Every file goes, and every directory the install made: the root is empty again.
  EXPECT_EQ(
      Shell(destdir + "sh " + Quote((scripts / "uninstall.sh").string()) + " " +
            Quote((fs::path(MODE13_BUILD_DIR) / "install_manifest.txt").string()) + " > /dev/null"),
      0);
  std::vector<std::string> left;
  // The walk lists directories as well as files, so even an empty directory left behind fails the
  // test. The root itself is not listed.
  for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
    left.push_back(entry.path().string());
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

#ifdef MODE13_MAN_DIR
TEST(ManPages, RenderWithoutWarningsAndHoldEveryOptionAndStatus) {
  // A machine without man skips the test instead of failing it; GTEST_SKIP returns at once, so
  // nothing below runs.
  if (Shell("command -v man > /dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
  // Each page is paired with words that its rendered text must contain. They are looked for as
  // they appear to the reader, not in the page's source.
  const std::map<std::string, std::vector<std::string>> kPages = {
      {"mode13.1",
       {"SYNOPSIS",
        "--output",
        "--target-directory",
        "--method",
        "--reuse",
        "--no-reuse",
        "--batch",
        "--jobs",
        ".mode13-work",
        "--quiet",
        "--frontend",
        "--help",
        "--version",
        "THE DIALOGUE",
        "FILES",
        "tempraw.inf",
        "THE PICTURE FILES",
        "FD 00 A0 00 00 00 FA",
        "EXIT STATUS",
        "64",
        "69",
        "128+N",
        "MYPHOT~1"}},
      {"bld2png.1", {"SYNOPSIS", "--aspect", "--to-pair", "EXIT STATUS"}},
      {"huewiden.1", {"SYNOPSIS", "EXIT STATUS"}},
  };
  // Every page carries the suite's version in its footer, where to report a problem and the
  // copyright line --version gives.
  const std::vector<std::string> kEveryPage = {"mode13 " MODE13_VERSION,
                                               "BUGS",
                                               MODE13_BUG_REPORT_URL,
                                               "COPYRIGHT",
                                               std::string(mode13::rules::kCopyright),
                                               "GPL"};
  for (const auto& [page, words] : kPages) {
    const std::string path = (fs::path(MODE13_MAN_DIR) / page).string();
    ASSERT_TRUE(fs::exists(path)) << path;
    // The fixed width and locale keep the text from depending on the terminal or the user's
    // settings, since a phrase broken over two lines would not be found. With -l, man reads the
    // file at this path instead of searching for an installed page.
    const std::string man = "MANWIDTH=80 LC_ALL=C.UTF-8 man -l --warnings " + Quote(path);
    // The order of the redirections matters: standard error is first sent to where the output is
    // captured, and only then is standard output dropped. What remains is the warnings alone; the
    // other way round, both would be lost.
    EXPECT_EQ(Output(man + " 2>&1 > /dev/null"), "") << page;
    // A second run does the reverse and keeps the rendered page without any messages.
    const std::string text = Output(man + " 2> /dev/null");
    for (const std::string& word : words) {
      EXPECT_NE(text.find(word), std::string::npos) << page << ": " << word;
    }
    for (const std::string& word : kEveryPage) {
      EXPECT_NE(text.find(word), std::string::npos) << page << ": " << word;
    }
  }
}
#endif

}  // namespace
