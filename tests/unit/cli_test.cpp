// The command line of the kr binary: switches, file running, exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kr_run.h"

namespace {

using kr_run::result;

// A null kr_lib adds no KR_LIB entry to the setting, which differs from passing an empty string:
// that would add the variable with an empty value.
result run_kr(const std::vector<std::string>& args, const std::string& input = "",
              const char* kr_lib = nullptr) {
  kr_run::setting s;
  if (kr_lib) s.env.emplace_back("KR_LIB", kr_lib);
  return kr_run::run(args, input, s);
}

// A scratch folder with files for one test.
struct scratch {
  std::string dir;
  scratch() {
    // mkdtemp overwrites the XXXXXX in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char t[] = "/tmp/kr_cli_XXXXXX";
    dir = mkdtemp(t);
  }
  // The removal is recursive because tests also make subfolders here.
  ~scratch() { (void)system(("rm -rf " + dir).c_str()); }
  // The unnamed stream is destroyed at the end of its statement, so the text is on disk before the
  // path is returned and kr opens it. A name may include a subfolder, as in "one/x.ps", but that
  // folder must exist first: ofstream creates none.
  std::string file(const std::string& name, const std::string& text) {
    std::string p = dir + "/" + name;
    std::ofstream(p) << text;
    return p;
  }
};

struct case_row {
  std::vector<std::string> args;
  std::string input;
  std::string out;  // the whole standard output
  int code;
};

TEST(CommandLine, SwitchesDefineNamesAndReportBadValues) {
  // Rows with a malformed value expect a message on standard output and code 1, so they need
  // neither - nor a program. Unknown switches are merely reported, and the program after them
  // still runs with code 0. -M20x shows that letters after the number are tolerated.
  const case_row rows[] = {
      {{"-q", "-dFOO", "-"}, "FOO ==\n", "null\n", 0},
      {{"-q", "-dFOO={1 (a)}", "-"}, "/FOO load ==\n", "{1 (a)}\n", 0},
      {{"-q", "-DBAR=/x", "-"}, "BAR ==\n", "/x\n", 0},
      {{"-q", "-dFOO="}, "", "-dname= must be followed by a valid token\n", 1},
      {{"-q", "-d=1"}, "", "Usage: -dname, -dname=token, -sname=string\n", 1},
      {{"-q", "-s=1"}, "", "Usage: -dname, -dname=token, -sname=string\n", 1},
      {{"-q", "-sNAME=abc", "-"}, "NAME == NAME wcheck = NAME length =\n", "(abc)\nfalse\n3\n", 0},
      {{"-q", "-SNAME", "-"}, "NAME ==\n", "null\n", 0},
      {{"-q", "-g640x350", "-"}, "DEVICEWIDTH = DEVICEHEIGHT =\n", "640\n350\n", 0},
      {{"-q", "-g640"}, "", "-g must be followed by <width>x<height>\n", 1},
      {{"-q", "-M64"}, "", "-M must be between 1 and 64\n", 1},
      {{"-q", "-M0"}, "", "-M must be between 1 and 64\n", 1},
      {{"-q", "-M63", "-"}, "(ok) =\n", "ok\n", 0},
      {{"-q", "-M20x", "-"}, "(ok) =\n", "ok\n", 0},
      {{"-q", "-x", "-"}, "(goes on) =\n", "Unknown switch -x - ignoring\ngoes on\n", 0},
      {{"-q", "-Z", "-"}, "", "Not a debugging configuration, -Z switch ignored\n", 0},
      {{"-q", "-"}, "1 2 add = quit (not reached) =\n", "3\n", 0},
  };
  for (const auto& c : rows) {
    // Every row starts with -q, so the second argument is the switch under test and names the row
    // in a failure.
    std::string label = c.args.size() > 1 ? c.args[1] : "";
    result r = run_kr(c.args, c.input);
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.code, c.code) << label;
  }
}

TEST(CommandLine, UsageListsTheDevicesAndTheSwitches) {
  result r = run_kr({"-h"});
  EXPECT_EQ(r.code, 0);
  // Searching backwards from position 0 can match nowhere but at the start, which makes this a
  // prefix test.
  EXPECT_EQ(r.out.rfind("Usage: kr [switches] [file1.ps file2.ps ...]\n", 0), 0u);
  // The list and the heading after it are matched as one string, so a device added, dropped or
  // moved fails here.
  EXPECT_NE(r.out.find("Available devices: vga ega bgi epson pbm pgm ppm png pnggray pngmono\nSwitches:\n"), std::string::npos);
  EXPECT_NE(r.out.find("For more information, please read the use.doc file.\n"), std::string::npos);
  EXPECT_EQ(run_kr({"-?"}).out, r.out);
}

TEST(CommandLine, FilesRunInTurnAndErrorsAreReported) {
  scratch s;
  std::string a = s.file("a.ps", "(a runs) = 1 0 div (rest of a) =\n");
  std::string b = s.file("b.ps", "(b runs) =\n");
  result r = run_kr({"-q", a, b});
  // The error abandons the rest of a.ps, yet b.ps still runs and the exit code stays 0.
  EXPECT_EQ(r.out, "a runs\n%%[ Error: undefinedresult; OffendingCommand: div ]%%\nb runs\n");
  EXPECT_EQ(r.code, 0);
  // Operands and definitions persist from one file to the next.
  std::string c = s.file("c.ps", "/shared 42 def 7\n");
  // The first = prints the definition, 42; the second prints the 7 that c.ps left on the operand
  // stack.
  std::string d = s.file("d.ps", "shared = =\n");
  EXPECT_EQ(run_kr({"-q", c, d}).out, "42\n7\n");
  // A missing file is an error of its own and the next file still runs.
  r = run_kr({"-q", s.dir + "/missing.ps", b});
  EXPECT_EQ(r.out, "%%[ Error: undefinedfilename; OffendingCommand: file ]%%\nb runs\n");
  // File names reach the program unchanged, whatever they contain.
  std::string odd = s.file("odd (1) \\x.ps", "(odd name runs) =\n");
  // Parentheses and backslashes are special inside a PostScript string, so a name pasted unescaped
  // into program text would arrive changed.
  EXPECT_EQ(run_kr({"-q", odd}).out, "odd name runs\n");
}

TEST(CommandLine, DoubleDashPassesArgumentsAndSkipsStart) {
  scratch s;
  std::string a = s.file("a.ps", "(a) =\n");
  std::string b = s.file("b.ps", "ARGUMENTS ==\n");
  // The standard input holds a line that would print if start ran; its absence from the output is
  // the check.
  result r = run_kr({"-q", a, "--", b, "x", "y (z)"}, "(start would read this) =\n");
  EXPECT_EQ(r.out, "a\n[(x) (y \\(z\\))]\n");
  EXPECT_EQ(r.code, 0);
}

TEST(CommandLine, StartRunsTheExecutiveOnTheStandardInput) {
  scratch s;
  std::string a = s.file("a.ps", "/v 5 def\n");
  // After the files, statements come from the standard input: no prompt when
  // it is not a terminal; a statement may span lines; errors are reported.
  result r = run_kr({"-q", a}, "v =\n(two\nlines) =\n{ 1\n2 } exec add =\nnosuchname\n(still here) =\n");
  // v shows that definitions from a.ps reach the executive. The string and the procedure each span
  // two lines, the latter giving 1 + 2 = 3, and the undefined name does not stop the statement
  // after it.
  EXPECT_EQ(r.out, "5\ntwo\nlines\n3\n%%[ Error: undefined; OffendingCommand: nosuchname ]%%\nstill here\n");
  EXPECT_EQ(r.code, 0);
  // A lone - runs the standard input as a program, and start does not run.
  r = run_kr({"-q", "-", a}, "(from stdin) =\n");
  EXPECT_EQ(r.out, "from stdin\n");
  EXPECT_EQ(r.code, 0);
}

TEST(CommandLine, LibrarySearchOrder) {
  scratch s;
  // The three folders overlap on purpose: x.ps is in one and two, y.ps in two and env, z.ps in env
  // alone. Each lookup therefore settles one step of the order: first -I before second, -I before
  // KR_LIB, then KR_LIB as the last resort.
  mkdir((s.dir + "/one").c_str(), 0755);
  mkdir((s.dir + "/two").c_str(), 0755);
  mkdir((s.dir + "/env").c_str(), 0755);
  s.file("one/x.ps", "(one) =\n");
  s.file("two/x.ps", "(two) =\n");
  s.file("two/y.ps", "(two y) =\n");
  s.file("env/y.ps", "(env y) =\n");
  s.file("env/z.ps", "(env z) =\n");
  // pop drops the result lying above the file, cvx makes the file executable and exec runs it, so
  // each lookup prints which copy was found.
  std::string prog = "(x.ps) findlibfile pop cvx exec (y.ps) findlibfile pop cvx exec (z.ps) findlibfile pop cvx exec\n";
  // The first entry does not exist, so finding z.ps also shows that the search continues past a
  // bad folder.
  std::string env = s.dir + "/nowhere:" + s.dir + "/env";
  result r = run_kr({"-q", "-I" + s.dir + "/one", "-I" + s.dir + "/two", "-"}, prog, env.c_str());
  EXPECT_EQ(r.out, "one\ntwo y\nenv z\n");
  // Files named on the command line, and run, look along the same path.
  r = run_kr({"-q", "-I" + s.dir + "/one", "-I" + s.dir + "/two", "y.ps", "-"}, "(z.ps) run\n", env.c_str());
  EXPECT_EQ(r.out, "two y\nenv z\n");
}

TEST(CommandLine, FilesLeftOpenAreWrittenOutAtTheEnd) {
  scratch s;
  std::string out = s.dir + "/left_open.txt";
  run_kr({"-q", "-"}, "/f (" + out + ") (w) file def f (written, never closed) writestring quit\n");
  std::ifstream in(out);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "written, never closed");
}

TEST(CommandLine, WhatTheStandardStreamsHoldIsWrittenOutAtTheEnd) {
  // The doubled backslash leaves \n for the PostScript scanner, which turns it into the newline.
  const char* text = "(%stderr) (w) file (to stderr\\n) writestring (%stdout) (w) file (to stdout\\n) writestring";
  // The program ends once by running out of input and once through quit; both ways must write out
  // the buffers.
  for (const char* end : {"", " quit"}) {
    result r = run_kr({"-q", "-"}, std::string(text) + end + "\n");
    EXPECT_EQ(r.out, "to stdout\n") << end;
    EXPECT_EQ(r.err, "to stderr\n") << end;
  }
}

TEST(CommandLine, UnhandledErrorsEndWithTheReport) {
  // Without error handlers the interpreter's own report goes to stderr.
  result r = run_kr({"-q", "-"}, "errordict /typecheck undef 1 (a) mul\n");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("\nUnexpected interpreter error -20!\nError object: (4c0)op(0x7:mul)0x7\n"), std::string::npos);
  EXPECT_NE(r.err.find("Operand stack at"), std::string::npos);
}

}  // namespace

#include <pty.h>
#include <poll.h>

namespace {

// Runs kr on a terminal: returns everything it writes there until it exits.
std::string run_on_terminal(const std::vector<std::string>& args, const std::string& typed) {
  std::string kr = std::string(KR_BINARY_DIR) + "/kr";
  int master;
  // forkpty makes a new terminal the child's standard input, output and error, so kr sees a
  // terminal where a pipe would suppress the prompt. The parent types and reads through master.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // A KR_LIB inherited from the caller could change which library files kr finds.
    unsetenv("KR_LIB");
    std::vector<char*> argv{const_cast<char*>(kr.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kr.c_str(), argv.data());
    // Reached when execv fails; _exit keeps the child from running the test program's exit
    // handlers and flushing its copied buffers.
    _exit(127);
  }
  ssize_t w = write(master, typed.data(), typed.size());
  (void)w;
  std::string out;
  char buf[1024];
  while (true) {
    pollfd p{master, POLLIN, 0};
    // The limit of 5 seconds applies to each wait for output, not to the whole run.
    if (poll(&p, 1, 5000) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    // Once the child has closed its side, Linux reports a read error here instead of end of file,
    // so a negative count is also a normal end.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  // Closing before waiting matters after a timeout: it hangs up the terminal, and the resulting
  // SIGHUP can end a kr that is still waiting for input.
  close(master);
  int status;
  waitpid(pid, &status, 0);
  return out;
}

TEST(CommandLine, TheExecutivePromptsOnATerminal) {
  std::string out = run_on_terminal({}, "1 2 add =\nquit\n");
  EXPECT_NE(out.find("kr PostScript interpreter"), std::string::npos) << out;
  EXPECT_NE(out.find("KR>"), std::string::npos) << out;
  // The terminal turns each \n written by kr into \r\n.
  EXPECT_NE(out.find("3\r\n"), std::string::npos) << out;
  // -q: no banner, the prompt stays.
  out = run_on_terminal({"-q"}, "(quiet) =\nquit\n");
  EXPECT_EQ(out.find("kr PostScript interpreter"), std::string::npos) << out;
  EXPECT_NE(out.find("KR>"), std::string::npos) << out;
  // The terminal may echo the typed line too, but there a parenthesis follows the word, so this
  // text matches the printed result and not the echo.
  EXPECT_NE(out.find("quiet\r\n"), std::string::npos) << out;
}

TEST(CommandLine, ANumericExceptionIsReportedWithTheRegisters) {
  // The handler reports the fault and ends the process with code 1.
  std::string kr = std::string(KR_BINARY_DIR) + "/kr";
  // sleep 1 holds the pipe open so that kr stays blocked on its input, and the 0.3 seconds let it
  // install its handler before the signal arrives. $! is the last process of the pipeline, kr
  // itself, so wait yields its exit code.
  std::string cmd = "(sleep 1 | " + kr + " -q & pid=$!; sleep 0.3; kill -FPE $pid; wait $pid; echo exit=$?) 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  EXPECT_NE(out.find("Numeric exception:\n"), std::string::npos) << out;
  EXPECT_NE(out.find("exit=1"), std::string::npos) << out;
}

}  // namespace
