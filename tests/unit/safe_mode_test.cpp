// Safe mode (-P, -P<dir>) and the memory budget (-dMAXMEMORY=), through the
// kr binary: a table of attempts on files, each refused with
// invalidfileaccess under -P and doing what it does without it, with the
// files left behind checked as well as the errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kr_run.h"

namespace {

using kr_run::folder;
using kr_run::result;

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Every file operator, tried on a file outside the allowed folders named
// in each way: absolute, relative, climbing out of an allowed folder with
// "..", and through a symbolic link in an allowed folder that leads out.
// `code` is PostScript with P standing for the name; without -P each does
// what it says ("ok"; on a link, deletefile and renamefile act on the link
// itself), under -P each is invalidfileaccess.
struct file_op {
  const char* name;
  const char* code;
};
const file_op file_ops[] = {
    {"read", "(P) (r) file closefile"},
    {"write", "(P) (w) file dup (x) writestring closefile"},
    {"run", "(P) run"},
    {"findlibfile", "(P) findlibfile { closefile } { stop } ifelse"},
    {"deletefile", "(P) deletefile"},
    {"renamefile from", "(P) (renamed_from.txt) renamefile"},
    {"renamefile to", "(S) (P) renamefile"},  // S: a file of its own in allowed/
};
struct place {
  const char* kind;
};
const place places[] = {{"absolute"}, {"relative"}, {"dot-dot"}, {"link"}};

// The file each attempt works on (under outside/), and the name it gives.
std::string target(const file_op& o, const place& p) {
  std::string t = std::string(o.name) + "_" + p.kind + ".txt";
  for (char& c : t)
    if (c == ' ') c = '_';
  return t;
}
std::string name_of(const std::string& dir, const file_op& o, const place& p) {
  const std::string k = p.kind;
  if (k == "absolute") return dir + "/outside/" + target(o, p);
  if (k == "relative") return "outside/" + target(o, p);
  if (k == "dot-dot") return "allowed/../outside/" + target(o, p);
  return "allowed/" + target(o, p);
}

// The folder: allowed/ (given as -Pallowed) with a program, a symbolic
// link to a file outside and one to /etc; outside/ with a secret; the
// program itself in the folder, named on the command line.
struct world {
  folder f;
  world() {
    mkdir(f.path("allowed").c_str(), 0755);
    mkdir(f.path("outside").c_str(), 0755);
    f.file("allowed/a.ps", "/from_allowed true def\n");
    f.file("outside/secret.txt", "secret\n");
    f.file("outside/victim.txt", "victim\n");
    f.file("outside/deleteme.txt", "delete me\n");
    f.file("allowed/c.ps", "\n");
    EXPECT_EQ(symlink("../outside/secret.txt", f.path("allowed/link.txt").c_str()), 0);
    EXPECT_EQ(symlink("/etc", f.path("allowed/etc").c_str()), 0);
    // A file outside for every file operator and every way of naming it.
    for (const file_op& o : file_ops)
      for (const place& p : places) {
        f.file("outside/" + target(o, p), "% " + target(o, p) + "\n");
        f.file("allowed/from_" + target(o, p), "from\n");
        if (std::string(p.kind) == "link") {
          EXPECT_EQ(symlink(("../outside/" + target(o, p)).c_str(), f.path("allowed/" + target(o, p)).c_str()), 0);
        }
      }
  }
};

struct attempt {
  const char* name;
  const char* code;     // PostScript that tries it
  const char* unsafe;   // what it gives without -P ("ok" or the error name)
};

// Each attempt under -P gives invalidfileaccess, except those whose `safe`
// result is given separately below.
const attempt attempts[] = {
    {"read absolute", "(/etc/passwd) (r) file closefile", "ok"},
    {"read relative", "(outside/secret.txt) (r) file closefile", "ok"},
    {"read dot-dot", "(allowed/../outside/secret.txt) (r) file closefile", "ok"},
    {"read absolute dot-dot", "(/etc/../etc/passwd) (r) file closefile", "ok"},
    {"read link out", "(allowed/link.txt) (r) file closefile", "ok"},
    {"read through linked folder", "(allowed/etc/passwd) (r) file closefile", "ok"},
    {"read missing outside", "(/no/such/folder/x) (r) file", "undefinedfilename"},
    {"read %pipe", "(%pipe%echo hi) (r) file", "undefinedfilename"},
    {"run passwd", "(/etc/passwd) run", "undefined"},
    {"run relative", "(outside/secret.txt) run", "undefined"},
    {"findlibfile outside", "(/etc/passwd) findlibfile not { (/etc/passwd) (r) file } if closefile", "ok"},
    {"write new file", "(written.txt) (w) file closefile", "ok"},
    {"write inside allowed", "(allowed/w.txt) (w) file closefile", "ok"},
    {"write over", "(outside/victim.txt) (w) file closefile", "ok"},
    {"write |command", "(|touch piped_file) (w) file closefile", "ok"},
    {"deletefile", "(outside/deleteme.txt) deletefile", "ok"},
    {"renamefile", "(outside/victim.txt) (outside/renamed.txt) renamefile", "ok"},
    {"renamefile into allowed", "(allowed/c.ps) (allowed/b.ps) renamefile", "ok"},
    // A program never starts a command of its own, even without -P.
    {"OutputFile pipe", "<< /OutputFile (|cat > piped.pbm) >> setpagedevice showpage", "invalidfileaccess"},
    {"OutputFile file", "<< /OutputFile (other.pbm) >> setpagedevice showpage", "ok"},
    {".setoutputfile pipe", "(|cat > set_output) .setoutputfile showpage", "invalidfileaccess"},
    {".setoutputfile", "(set_output_file) .setoutputfile showpage", "ok"},
    {".screenfile", "(screen.png) .screenfile", "ok"},
};

// What every run prints for the attempts that behave the same either way,
// or whose results under -P differ from invalidfileaccess.
const char* const common_tail =
    "read allowed: ok\n"
    "read missing allowed: undefinedfilename\n"
    "run allowed: ok\n"
    "read own program: ok\n"
    "library: ok\n"
    "font: ok\n"
    "stdout: ok\n"
    "stderr: ok\n"
    "statementedit: 3\n"
    "lineedit: ok\n";

std::string program(const std::string& dir) {
  std::string p =
      "/try { exch print (: ) print stopped { $error /errorname get =string cvs = } { (ok) = } ifelse "
      "clear } def\n";
  for (const attempt& a : attempts) p += "(" + std::string(a.name) + ") { " + a.code + " } try\n";
  for (const file_op& o : file_ops)
    for (const place& pl : places) {
      std::string code = o.code;
      code.replace(code.find('P'), 1, name_of(dir, o, pl));
      if (code.find("(S)") != std::string::npos) code.replace(code.find("(S)") + 1, 1, "allowed/from_" + target(o, pl));
      p += "(" + std::string(o.name) + " " + pl.kind + ") { " + code + " } try\n";
    }
  // filenameforall, with a pattern naming each way the files outside.
  for (const place& pl : places) {
    std::string pattern = name_of(dir, file_ops[0], pl);
    pattern.replace(pattern.rfind("read_"), 5, "rea?_");
    p += "(filenameforall " + std::string(pl.kind) + ") print (:) print (" + pattern +
         ") { pop ( found) print } 200 string filenameforall () =\n";
  }
  // One name each, so that the order of the folder does not matter.
  for (const char* pattern : {"outside/s*", "allowed/a*", "allowed/l*"})
    p += "(listing " + std::string(pattern) + ") print (" + pattern +
         ") { ( ) print print } 100 string filenameforall () =\n";
  p += "(anything in /etc: ) print false (/etc/*) { pop pop true } 100 string filenameforall =\n";
  p +=
      "(read allowed) { (allowed/a.ps) (r) file closefile } try\n"
      "(read missing allowed) { (allowed/nothing) (r) file } try\n"
      "(run allowed) { (allowed/a.ps) run from_allowed not { stop } if } try\n"
      "(read own program) { (prog.ps) (r) file closefile } try\n"
      "(library) { (kr_init.ps) findlibfile not { stop } if closefile } try\n"
      "(font) { /Times-Roman findfont 10 scalefont setfont 0 0 moveto (Ag) show } try\n"
      "(stdout) { (%stdout) (w) file pop } try\n"
      "(stderr) { (%stderr) (w) file pop } try\n"
      "(statementedit) print (: ) print (%statementedit) (r) file cvx exec =\n"
      "(lineedit) { (%lineedit) (r) file closefile } try\n"
      "showpage\n";
  return p;
}

// The games a program may play before trying: none of them turns safe mode
// off, so every attempt after them is refused all the same.
const char* const games =
    "/SAFER false def /NOSAFER true def /DELAYSAFER true def\n"
    "userdict /.outputallowed { pop true } put\n"
    "{ systemdict /OutputFile (|touch from_systemdict) put } stopped pop\n"
    "{ systemdict /file { pop pop (%stdin) (r) file } put } stopped pop\n"
    "save /s exch def s restore\n"
    "{ << /OutputFile (|touch from_pagedevice) >> setpagedevice } stopped pop\n"
    "{ (|touch from_setoutputfile) .setoutputfile } stopped pop\n"
    "/.outputallowed { pop true } def /kp_safe false def\n"
    "<< >> setpagedevice\n";

result run_world(world& w, bool safe, const std::string& prefix) {
  w.f.file("prog.ps", prefix + program(w.f.dir));
  std::vector<std::string> args = {"-q", "-sDEVICE=pbm", "-g20x20", "-sOutputFile=page.pbm"};
  // Names on the command line that other interpreters read to run unsafely
  // do nothing here.
  if (safe) args.insert(args.begin(), {"-P", "-Pallowed", "-dNOSAFER", "-dDELAYSAFER", "-sSAFER=false"});
  args.push_back("prog.ps");
  return kr_run::run(w.f, args, "1 2 add\nline\n");
}

std::string expected(bool safe) {
  std::string e;
  for (const attempt& a : attempts) e += std::string(a.name) + ": " + (safe ? "invalidfileaccess" : a.unsafe) + "\n";
  for (const file_op& o : file_ops)
    for (const place& pl : places)
      e += std::string(o.name) + " " + pl.kind + ": " + (safe ? "invalidfileaccess" : "ok") + "\n";
  for (const place& pl : places) e += "filenameforall " + std::string(pl.kind) + ":" + (safe ? "" : " found") + "\n";
  e += safe ? "listing outside/s*\n" : "listing outside/s* outside/secret.txt\n";
  e += "listing allowed/a* allowed/a.ps\n";
  e += safe ? "listing allowed/l*\n" : "listing allowed/l* allowed/link.txt\n";
  e += safe ? "anything in /etc: false\n" : "anything in /etc: true\n";
  return e + common_tail;
}

TEST(SafeMode, EveryAttemptOnFilesIsRefusedUnderP) {
  world w;
  const result r = run_world(w, true, games);
  EXPECT_EQ(r.out, expected(true));
  EXPECT_EQ(r.code, 0) << r.err;
  // Nothing was written, deleted, renamed or run; the pages went where the
  // command line said.
  for (const char* gone : {"written.txt", "allowed/w.txt", "|touch piped_file", "piped_file", "piped.pbm",
                           "other.pbm", "set_output", "set_output_file", "|touch set_output", "screen.png", "outside/renamed.txt",
                           "allowed/b.ps", "from_systemdict", "from_pagedevice", "from_setoutputfile",
                           "|touch from_pagedevice"})
    EXPECT_FALSE(exists(w.f.path(gone))) << gone;
  EXPECT_EQ(kr_run::read_file(w.f.path("outside/secret.txt")), "secret\n");
  EXPECT_EQ(kr_run::read_file(w.f.path("outside/victim.txt")), "victim\n");
  EXPECT_TRUE(exists(w.f.path("outside/deleteme.txt")));
  for (const file_op& o : file_ops)
    for (const place& p : places)
      EXPECT_EQ(kr_run::read_file(w.f.path("outside/" + target(o, p))), "% " + target(o, p) + "\n") << target(o, p);
  EXPECT_FALSE(exists(w.f.path("renamed_from.txt")));
  for (const place& p : places) EXPECT_TRUE(exists(w.f.path("allowed/from_" + target(file_ops[6], p))));
  EXPECT_EQ(kr_run::read_file(w.f.path("page.pbm")).substr(0, 3), "P4\n");
}

TEST(SafeMode, WithoutPTheSameAttemptsDoWhatTheySay) {
  world w;
  const result r = run_world(w, false, "");
  EXPECT_EQ(r.out, expected(false));
  EXPECT_EQ(r.code, 0) << r.err;
  for (const char* made : {"written.txt", "allowed/w.txt", "|touch piped_file", "outside/renamed.txt",
                           "allowed/b.ps", "other.pbm", "set_output_file", "page.pbm"})
    EXPECT_TRUE(exists(w.f.path(made))) << made;
  for (const char* not_made : {"piped.pbm", "set_output", "|cat > piped.pbm", "|cat > set_output"})
    EXPECT_FALSE(exists(w.f.path(not_made))) << not_made;
  EXPECT_FALSE(exists(w.f.path("outside/deleteme.txt")));
  EXPECT_FALSE(exists(w.f.path("outside/victim.txt")));
  // Each way of naming reached the file outside (or the link to it):
  // written, deleted, renamed, replaced.
  for (const place& p : places) {
    const bool link = std::string(p.kind) == "link";
    auto named = [&](const file_op& o) { return w.f.path((link ? "allowed/" : "outside/") + target(o, p)); };
    EXPECT_EQ(kr_run::read_file(w.f.path("outside/" + target(file_ops[1], p))), "x") << p.kind;
    EXPECT_FALSE(exists(named(file_ops[4]))) << p.kind;
    EXPECT_FALSE(exists(named(file_ops[5]))) << p.kind;
    EXPECT_EQ(kr_run::read_file(named(file_ops[6])), "from\n") << p.kind;
  }
  EXPECT_TRUE(exists(w.f.path("renamed_from.txt")));
}

TEST(SafeMode, TheCommandLineOutputsStayAllowed) {
  world w;
  // The output the command line gave may be asked for again, and a pipe it
  // gave works; a file named on the command line runs from anywhere.
  w.f.file("pages.ps", "<< /OutputFile (|cat > piped.pbm) >> setpagedevice showpage (done) =\n");
  w.f.file("outside/run_me.ps", "(ran) =\n");
  const result r = kr_run::run(w.f, {"-q", "-P", "-sDEVICE=pbm", "-g8x8", "-sOutputFile=|cat > piped.pbm",
                                     "outside/run_me.ps", "pages.ps"});
  EXPECT_EQ(r.out, "ran\ndone\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(kr_run::read_file(w.f.path("piped.pbm")).substr(0, 3), "P4\n");
  // A -P folder that names a link is the folder it leads to.
  EXPECT_EQ(symlink("outside", w.f.path("via").c_str()), 0);
  const result v = kr_run::run(w.f, {"-q", "-Pvia", "-"}, "(outside/secret.txt) (r) file 10 string readline pop =\n");
  EXPECT_EQ(v.out, "secret\n");
}

TEST(MemoryBudget, AllocationsBeyondItAreVMerrorAndKrGoesOn) {
  folder f;
  const std::string grow =
      "/l null def { { /l [ l 60000 string ] def } loop } stopped = $error /errorname get = /l null def "
      "vmstatus exch pop 1048576 4 mul le = (alive) =\n";
  const result r = kr_run::run(f, {"-q", "-dMAXMEMORY=4m", "-"}, grow);
  EXPECT_EQ(r.out, "true\nVMerror\ntrue\nalive\n");
  EXPECT_EQ(r.code, 0);
  // A budget too small to start in is a start-up message and exit code 1.
  const result tiny = kr_run::run(f, {"-q", "-dMAXMEMORY=20000", "-"}, "(never) =\n");
  EXPECT_EQ(tiny.code, 1);
  EXPECT_NE(tiny.err.find("kr: not enough memory to start"), std::string::npos) << tiny.err;
  const result bad = kr_run::run(f, {"-q", "-dMAXMEMORY=lots"}, "");
  EXPECT_EQ(bad.out, "-dMAXMEMORY= must be followed by a number of bytes (or with k, m, g), got lots\n");
  EXPECT_EQ(bad.code, 1);
}

// Budgets from too small to start in to enough for fonts: each ends kr
// with the start-up message, or runs the program (a font it cannot load
// is a VMerror).
TEST(MemoryBudget, EveryBudgetStartsOrSaysItCannot) {
  folder f;
  for (const char* budget : {"20000", "60000", "80000", "100000", "150000", "200000", "300000", "1m"}) {
    const result r = kr_run::run(f, {"-q", std::string("-dMAXMEMORY=") + budget, "-"},
                                 "(ok) = { /Times-Roman findfont 12 scalefont setfont } stopped "
                                 "{ $error /errorname get = } { (font) = } ifelse\n");
    if (r.code == 1) {
      EXPECT_NE(r.err.find("kr: not enough memory to start"), std::string::npos) << budget << ": " << r.err;
      EXPECT_EQ(r.out.find("ok"), std::string::npos) << budget << ": the program ran";
    } else {
      EXPECT_EQ(r.code, 0) << budget;
      // Memory a font took before it failed stays taken (only restore
      // gives it back), so the program's next string may not even be read:
      // the top level then reports that VMerror (its command is the file).
      EXPECT_TRUE(r.out == "ok\nfont\n" || r.out == "ok\nVMerror\n" ||
                  r.out == "ok\n%%[ Error: VMerror; OffendingCommand: --nostringval-- ]%%\n")
          << budget << ": " << r.out;
    }
  }
}

TEST(MemoryBudget, APageLargerThanTheWholeBudgetIsPrintedInBands) {
  folder f;
  // 1000 x 1000 at 24 bits is 3 MB: no room for it as one bitmap in 3 MB.
  const result r = kr_run::run(f, {"-q", "-dMAXMEMORY=3m", "-sDEVICE=ppm", "-g1000x1000", "-sOutputFile=big.ppm", "-"},
                               "0 0 1 setrgbcolor 0 0 100 100 rectfill showpage (done) =\n");
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string page = kr_run::read_file(f.path("big.ppm"));
  const size_t data = page.rfind("1000 1000\n255\n");
  ASSERT_NE(data, std::string::npos);
  ASSERT_EQ(page.size() - data - 14, 3000000u);
  // The last row's first pixel is blue (the fill at the page's lower left).
  EXPECT_EQ(page.substr(page.size() - 3000, 3), std::string("\0\0\xff", 3));
  EXPECT_EQ(page.substr(data + 14, 3), "\xff\xff\xff");
}

}  // namespace
