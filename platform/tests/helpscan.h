#pragma once
// Reads from the programs' sources every help context they set, with its help
// file, so that a test can check each against the installed help books.
//
// A help context is set or asked for by these forms (the context expression
// may be a literal, a ternary, a sum, a named constant, a field of a table that
// a range-for walks, or an element of a structured binding):
//   setProperty("HelpContext", C)      SetHelpContext(C)
//   SetDialogHelpContext(C[, F])       ShowHelp(F, C)   ShowHelpTopic(F, C)
//   <name with "help"> = C;            return C; in a function named "...Help..."
// and calls of helpers that pass one of their int parameters on to one of
// these (found in the helpers' bodies, lambdas held by a name included). The
// help file is the call's own (F), else the one the file names in
// setProperty("HelpFile", F), else the one ".hlp" name the file and its
// header use, else the program's own by folder.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace nvtest {

struct THelpSite {
  std::string source;  // path below the scanned root
  int line = 0;
  std::string helpFile;  // as the code names it: "Corvina.hlp"
  int context = 0;
  bool partial = false;  // parts of the expression are not known here and were read as 0
  std::string expression;
};

struct THelpScan {
  std::vector<THelpSite> sites;
  std::vector<std::string> problems;  // "<source>:<line>: why a context has no help file"
};

// Scans source texts: path below the root -> text. defaultHelpFiles maps the
// first folder of a path to its program's help file.
THelpScan ScanHelpContexts(const std::map<std::string, std::string>& sources,
                           const std::map<std::string, std::string>& defaultHelpFiles);

// Reads every .cpp and .h below root/<folder> (tests left out) and scans them.
THelpScan ScanHelpSources(const std::filesystem::path& root, const std::vector<std::string>& folders,
                          const std::map<std::string, std::string>& defaultHelpFiles);

}  // namespace nvtest
