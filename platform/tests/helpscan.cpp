/*
 * Reads C++ sources as plain tokens, without compiling them, and works out which help context
 * numbers the code sets and for which help file. Each text is tokenized, its brackets are paired,
 * and its functions and range-for loops are located, in that order, since the later steps work on
 * token indexes and bracket partners. TScanner then runs over all sources repeatedly to learn
 * which helpers pass a parameter on as a context, and once more to record the sites. Expressions
 * evaluate to sets of possible numbers, with a mark for parts that cannot be read.
 */
#include "platform/tests/helpscan.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace nvtest {

namespace {

// Int is a literal made of decimal digits alone, the one kind the evaluator turns into a value.
// Number takes the other numeric literals, such as 0x10 or 1'000, and character literals too.
enum class TK { Ident, Int, Number, String, Punct };

struct Token {
  TK kind;
  std::string text;
  int line;
};

// The lambda takes an unsigned char because std::tolower is undefined for negative char values.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// C++ tokens without comments and preprocessor lines; strings keep their quotes.
std::vector<Token> Tokenize(const std::string& s) {
  // Each entry must be two characters long, as the match below compares exactly two. Keeping "::"
  // and "==" whole lets later code read a lone ":" as a range-for or ternary colon and a lone "="
  // as an assignment.
  static const char* const kLong[] = {"::", "->", "==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "++", "--"};
  std::vector<Token> out;
  int line = 1;
  // True until the first token of a line, so that "#" starts a preprocessor line there and nowhere
  // else.
  bool lineStart = true;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '\n') {
      ++line;
      lineStart = true;
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (lineStart && c == '#') {
      while (i < s.size() && s[i] != '\n') {
        // A backslash at the end of a line continues the directive, so the newline is stepped over
        // and still counted.
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') ++line, ++i;
        ++i;
      }
      continue;
    }
    lineStart = false;
    if (s.compare(i, 2, "//") == 0) {
      while (i < s.size() && s[i] != '\n') ++i;
      // The newline is left for the main loop, which counts it.
      continue;
    }
    if (s.compare(i, 2, "/*") == 0) {
      // An unclosed comment runs to the end of the text. The newlines inside are counted, or the
      // line numbers of later tokens would be too small.
      const std::size_t end = s.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? s.size() : end + 2;
      line += static_cast<int>(
          std::count(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(stop), '\n'));
      i = stop;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      while (j < s.size() && s[j] != c && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
      // The closing quote is kept in the text, so a string "for" never equals the keyword for. A
      // backslash skips two characters in the loop above, so an escaped quote does not end the
      // literal.
      out.push_back({c == '"' ? TK::String : TK::Number, s.substr(i, j + 1 - i), line});
      i = j + 1;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < s.size() && (IsIdentChar(s[j]) || s[j] == '.' || s[j] == '\'')) ++j;
      std::string text = s.substr(i, j - i);
      const bool integer = std::all_of(text.begin(), text.end(),
                                       [](char d) { return std::isdigit(static_cast<unsigned char>(d)); });
      // With digits, letters, dots and digit separators read as one token, 3.5 stays whole and
      // cannot pass for the integers 3 and 5.
      out.push_back({integer ? TK::Int : TK::Number, text, line});
      i = j;
      continue;
    }
    if (IsIdentChar(c)) {
      std::size_t j = i;
      while (j < s.size() && IsIdentChar(s[j])) ++j;
      out.push_back({TK::Ident, s.substr(i, j - i), line});
      i = j;
      continue;
    }
    std::string punct(1, c);
    for (const char* op : kLong)
      if (s.compare(i, 2, op) == 0) punct = op;
    out.push_back({TK::Punct, punct, line});
    i += punct.size();
  }
  return out;
}

struct TParam {
  std::string name;
  bool isInt = false;
};

// A named lambda counts as a function too, under the name of the variable it initialises. The
// qualified flag is set for a definition written with "::" before its name, and lets calls in
// other files match it.
struct TFunction {
  std::string name;  // empty for a lambda held by no name
  bool qualified = false;
  std::vector<TParam> params;
  int bodyBegin = 0, bodyEnd = 0;  // the braces
  int nameToken = -1;
};

struct TRangeFor {
  std::string var;                    // the loop variable, when not a structured binding
  std::vector<std::string> bindings;  // the names of a structured binding
  std::string type;                   // the variable's type name, when written
  int rangeBegin = 0, rangeEnd = 0;   // what follows the colon
  int bodyBegin = 0, bodyEnd = 0;
};

// What an expression may come to. For 3030 + 10 * index with index a parameter, values holds 3030,
// unknown is true and params names index. Empty values with a parameter in params mark an
// expression that passes the parameter on.
struct TValue {
  std::set<long> values;
  bool unknown = false;
  std::set<std::pair<int, int>> params;  // (function index, parameter index)
};

TValue Unknown() {
  TValue v;
  v.unknown = true;
  return v;
}

// A helper that passes some of its int parameters on as help contexts.
struct TForwarder {
  // Zero-based positions in the call's argument list.
  std::set<int> params;
};

// One source file with everything derived from its tokens; the other structs hold indexes into t.
// The header pointer refers to an element of the same vector of sources, so that vector must not
// grow or move once the pointers are set.
struct TSource {
  std::string path, folder;
  std::vector<Token> t;
  std::vector<int> match;  // the partner of each bracket, -1 for other tokens
  std::vector<TFunction> functions;
  std::vector<TRangeFor> loops;
  const TSource* header = nullptr;  // the header of a .cpp, or the .cpp of a header
  std::string helpFile;
};

// Gives false for an index outside the tokens, so callers may look before the first and past the
// last token. At() and Partner() have no such check and need a valid index.
bool Is(const TSource& s, int i, const char* text) {
  return i >= 0 && i < static_cast<int>(s.t.size()) && s.t[static_cast<std::size_t>(i)].text == text;
}
const Token& At(const TSource& s, int i) { return s.t[static_cast<std::size_t>(i)]; }
bool IsIdent(const TSource& s, int i) {
  return i >= 0 && i < static_cast<int>(s.t.size()) && At(s, i).kind == TK::Ident;
}

// Pairs brackets by nesting alone, so it counts on balanced source. Angle brackets are left out,
// since "<" may also be a comparison. A bracket without a partner keeps -1, which callers test
// for.
void MatchBrackets(TSource& s) {
  s.match.assign(s.t.size(), -1);
  std::vector<int> stack;
  for (int i = 0; i < static_cast<int>(s.t.size()); ++i) {
    const std::string& x = At(s, i).text;
    if (At(s, i).kind != TK::Punct) continue;
    if (x == "(" || x == "[" || x == "{") {
      stack.push_back(i);
    } else if ((x == ")" || x == "]" || x == "}") && !stack.empty()) {
      s.match[static_cast<std::size_t>(stack.back())] = i;
      s.match[static_cast<std::size_t>(i)] = stack.back();
      stack.pop_back();
    }
  }
}

int Partner(const TSource& s, int i) { return s.match[static_cast<std::size_t>(i)]; }

// Top-level comma-separated pieces of [begin, end): (first, last+1) pairs.
std::vector<std::pair<int, int>> Split(const TSource& s, int begin, int end) {
  std::vector<std::pair<int, int>> parts;
  int start = begin;
  for (int i = begin; i < end; ++i) {
    if (Is(s, i, "(") || Is(s, i, "[") || Is(s, i, "{")) {
      const int p = Partner(s, i);
      // Jumps over a nested group, so its commas do not separate: "f(a, b), c" gives two pieces.
      if (p > i) i = p;
    } else if (Is(s, i, ",")) {
      parts.emplace_back(start, i);
      start = i + 1;
    }
  }
  // The last piece has no comma after it. An empty range or a trailing comma adds no piece.
  if (start < end) parts.emplace_back(start, end);
  return parts;
}

bool IsIntType(const std::string& word) {
  static const std::set<std::string> kInt = {"int",     "long",    "short", "unsigned",
                                             "int32_t", "int64_t", "qint32"};
  return kInt.count(word) > 0;
}

// Whether an argument list is a declaration's (types and names) rather than a call's.
bool IsDeclaration(const TSource& s, const std::vector<std::pair<int, int>>& args) {
  for (const auto& [b, e] : args) {
    for (int i = b; i < e; ++i) {
      if (Is(s, i, "const")) return true;
      // Two names side by side are a type and its parameter: "int context" in a prototype of
      // SetHelpContext is recognised here, while "new QWidget" in a call is not.
      if (IsIdent(s, i) && IsIdent(s, i + 1) && i + 1 < e && !Is(s, i, "new") && !Is(s, i, "return"))
        return true;
      if (IsIdent(s, i) && (Is(s, i + 1, "&") || Is(s, i + 1, "*")) && IsIdent(s, i + 2) && i + 2 < e)
        return true;
    }
  }
  return false;
}

// Finds bodies rather than names: a ")" followed by "{", with qualifiers or a trailing return type
// allowed between them, has its parameter list and name read backwards from there. Prototypes and
// plain calls lack the brace and are passed over.
void FindFunctions(TSource& s) {
  static const std::set<std::string> kNotFunctions = {"if",    "for",    "while", "switch",
                                                      "catch", "return", "sizeof"};
  static const std::set<std::string> kQualifiers = {"const", "override", "noexcept", "mutable", "final"};
  const int n = static_cast<int>(s.t.size());
  for (int close = 0; close < n; ++close) {
    if (!Is(s, close, ")")) continue;
    const int open = Partner(s, close);
    if (open < 0) continue;
    int j = close + 1;
    while (j < n && kQualifiers.count(At(s, j).text)) ++j;
    // The search for the brace after a trailing return type is kept short, so that it cannot
    // wander into later code.
    if (Is(s, j, "->"))
      while (j < n && !Is(s, j, "{") && !Is(s, j, ";") && j < close + 12) ++j;
    if (!Is(s, j, "{") || Partner(s, j) < 0) continue;
    TFunction f;
    const int k = open - 1;
    // For "row = [&](...) {" the token before the parameters is "]". Its partner is the start of
    // the capture, and the name stands two tokens before that. A lambda passed straight to a call
    // gets no name.
    if (Is(s, k, "]")) {
      const int capture = Partner(s, k);
      if (Is(s, capture - 1, "=") && IsIdent(s, capture - 2)) f.name = At(s, capture - 2).text;
      f.nameToken = capture - 2;
    } else if (IsIdent(s, k) && !kNotFunctions.count(At(s, k).text)) {
      f.name = At(s, k).text;
      f.qualified = Is(s, k - 1, "::");
      f.nameToken = k;
    } else {
      continue;
    }
    // The last name before a default value is the parameter's name: "const char* name" gives name.
    // Stopping at "=" keeps a constant used as the default from being taken for it.
    for (const auto& [b, e] : Split(s, open + 1, close)) {
      int stop = e;
      for (int i = b; i < e; ++i)
        if (Is(s, i, "=")) {
          stop = i;
          break;
        }
      TParam p;
      for (int i = b; i < stop; ++i) {
        if (IsIdent(s, i)) p.name = At(s, i).text;
        if (IsIdent(s, i) && IsIntType(At(s, i).text)) p.isInt = true;
      }
      f.params.push_back(p);
    }
    f.bodyBegin = j;
    f.bodyEnd = Partner(s, j);
    s.functions.push_back(std::move(f));
  }
}

void FindRangeFors(TSource& s) {
  const int n = static_cast<int>(s.t.size());
  for (int i = 0; i < n; ++i) {
    if (!Is(s, i, "for") || !Is(s, i + 1, "(")) continue;
    const int open = i + 1, close = Partner(s, open);
    if (close < 0) continue;
    int colon = -1;
    // Bracketed groups are skipped, so a colon inside them does not count. A classic for loop has
    // no colon at this level and is dropped below.
    for (int j = open + 1; j < close && colon < 0; ++j) {
      if ((Is(s, j, "(") || Is(s, j, "{") || Is(s, j, "[")) && Partner(s, j) > j)
        j = Partner(s, j);
      else if (Is(s, j, ":"))
        colon = j;
    }
    if (colon < 0) continue;
    TRangeFor loop;
    for (int j = open + 1; j < colon; ++j) {
      if (Is(s, j, "[")) {
        for (int b = j + 1; b < Partner(s, j); ++b)
          if (IsIdent(s, b)) loop.bindings.push_back(At(s, b).text);
        break;
      }
      if (IsIdent(s, j)) {
        // The name moves along with each word and the one before it becomes the type: "const TRow&
        // r" ends with type TRow and variable r. The words const and auto never become the type.
        if (!loop.var.empty() && loop.var != "const" && loop.var != "auto") loop.type = loop.var;
        loop.var = At(s, j).text;
      }
    }
    // For "const auto& [w, c]" the loop above has left "auto" in var, which is no variable.
    if (!loop.bindings.empty()) loop.var.clear();
    loop.rangeBegin = colon + 1;
    loop.rangeEnd = close;
    loop.bodyBegin = close + 1;
    if (Is(s, close + 1, "{")) {
      loop.bodyEnd = Partner(s, close + 1);
    } else {
      // A body without braces ends at the first semicolon outside brackets, so semicolons in a
      // lambda's braces do not cut it short.
      int j = close + 1;
      while (j < n && !Is(s, j, ";"))
        j = (Is(s, j, "(") || Is(s, j, "{")) && Partner(s, j) > j ? Partner(s, j) + 1 : j + 1;
      loop.bodyEnd = j;
    }
    s.loops.push_back(loop);
  }
}

std::string Unquote(const std::string& literal) {
  return literal.size() >= 2 ? literal.substr(1, literal.size() - 2) : literal;
}

// Runs in two modes. Without collect it only learns forwarders and raises grew when it finds a new
// one; with collect it also fills scan. Both modes walk the same forms through Scan and Site, so a
// form added there works for helpers too.
class TScanner {
 public:
  TScanner(std::vector<TSource>& sources, std::map<std::string, TForwarder>& forwarders, bool collect)
      : sources_(sources), forwarders_(forwarders), collect_(collect) {}

  bool grew = false;
  THelpScan scan;

  void Run() {
    for (TSource& s : sources_) Scan(s);
  }

 private:
  // The sink decides what a zero means: for Show it is a request for the contents and is kept, for
  // the other two it is dropped.
  enum class TSink { Property, Show, Assignment };

  void Scan(const TSource& s) {
    const int n = static_cast<int>(s.t.size());
    for (int i = 0; i < n; ++i) {
      if (At(s, i).kind != TK::Ident) continue;
      const std::string& word = At(s, i).text;
      if (Is(s, i + 1, "(")) {
        const int close = Partner(s, i + 1);
        if (close < 0) continue;
        const auto args = Split(s, i + 2, close);
        // The property name is compared with its quotes, because string tokens keep them.
        if (word == "setProperty" && args.size() == 2 && At(s, args[0].first).text == "\"HelpContext\"") {
          Site(s, i, args[1], nullptr, TSink::Property);
        } else if ((word == "ShowHelp" || word == "ShowHelpTopic") && args.size() >= 2 &&
                   !IsDeclaration(s, args)) {
          Site(s, i, args[1], &args[0], TSink::Show);
        } else if ((word == "SetHelpContext" || word == "SetDialogHelpContext") && !args.empty() &&
                   !IsDeclaration(s, args)) {
          // Here the context comes first and the help file second, the reverse of ShowHelp. The
          // file may be left out.
          Site(s, i, args[0], args.size() > 1 ? &args[1] : nullptr, TSink::Property);
        } else if (!IsDefinitionName(s, i) && !IsDeclaration(s, args)) {
          // For a call to a known helper, the arguments at its forwarded positions are the
          // contexts. A position the call leaves to a default value is skipped.
          if (const TForwarder* f = ForwarderOf(s, word))
            for (int param : f->params)
              if (param < static_cast<int>(args.size()))
                Site(s, i, args[static_cast<std::size_t>(param)], nullptr, TSink::Property);
        }
      } else if (Is(s, i + 1, "=") && Lower(word).find("help") != std::string::npos) {
        // The value ends at a semicolon or at a comma outside brackets, so that in a list of
        // declarations the next variable is not read as part of it.
        int e = i + 2;
        while (e < n && !Is(s, e, ";") && !Is(s, e, ","))
          e = (Is(s, e, "(") || Is(s, e, "{") || Is(s, e, "[")) && Partner(s, e) > e ? Partner(s, e) + 1
                                                                                     : e + 1;
        Site(s, i, {i + 2, e}, nullptr, TSink::Assignment);
      } else if (word == "return") {
        // A return counts for the innermost function. One inside a nameless lambda is therefore
        // not taken for the result of the help function around it.
        const TFunction* f = Innermost(s, i);
        if (f == nullptr || Lower(f->name).find("help") == std::string::npos) continue;
        int e = i + 1;
        while (e < n && !Is(s, e, ";")) ++e;
        Site(s, i, {i + 1, e}, nullptr, TSink::Show);
      }
    }
  }

  bool IsDefinitionName(const TSource& s, int i) const {
    for (const TFunction& f : s.functions)
      if (f.nameToken == i) return true;
    return false;
  }

  // A helper private to this file wins over a shared one of the same name, as the key with the
  // path is tried first.
  const TForwarder* ForwarderOf(const TSource& s, const std::string& name) const {
    auto it = forwarders_.find(s.path + "|" + name);
    if (it != forwarders_.end()) return &it->second;
    it = forwarders_.find("|" + name);
    return it != forwarders_.end() ? &it->second : nullptr;
  }

  const TFunction* Innermost(const TSource& s, int i) const {
    const TFunction* best = nullptr;
    for (const TFunction& f : s.functions)
      if (f.bodyBegin < i && i < f.bodyEnd && (best == nullptr || f.bodyBegin > best->bodyBegin)) best = &f;
    // Bodies nest, so among those around the token the one that begins last is the innermost.
    return best;
  }

  void Site(const TSource& s, int at, std::pair<int, int> expression, const std::pair<int, int>* file,
            TSink sink) {
    // Evaluate counts its nesting in depth_, so each expression has to start from zero.
    depth_ = 0;
    const TValue v = Evaluate(s, expression.first, expression.second);
    if (v.values.empty()) {
      // The expression passes a parameter on: its function is a helper whose
      // callers give the context.
      for (const auto& [function, param] : v.params) {
        const TFunction& f = s.functions[static_cast<std::size_t>(function)];
        // Nothing can call a nameless lambda by name, so it cannot serve as a helper.
        if (f.name.empty()) continue;
        const bool exported = f.qualified || DeclaredInAHeader(f.name);
        // A helper visible to other files gets a key without a path, one private to its file a key
        // with it. SetHelp(QWidget* w, int context) in corvina/forms.cpp is stored under
        // "corvina/forms.cpp|SetHelp" with position 1.
        const std::string key = (exported ? std::string() : s.path) + "|" + f.name;
        // grew is raised for a position not known before and for nothing else, which lets the
        // repeated passes come to an end.
        if (forwarders_[key].params.insert(param).second) grew = true;
      }
      return;
    }
    if (!collect_) return;
    // 0 and below mean "no context" where a control carries it; a help call
    // with 0 asks for the contents.
    std::vector<int> contexts;
    for (long context : v.values)
      if (context > 0 || (context == 0 && sink == TSink::Show)) contexts.push_back(static_cast<int>(context));
    if (contexts.empty()) return;
    // The nearest source of a help file wins: the call's own argument, then the property set in
    // the same function, then the file's own.
    std::string helpFile = file != nullptr ? FileName(s, file->first, file->second) : std::string();
    if (helpFile.empty()) helpFile = FunctionHelpFile(s, at);
    if (helpFile.empty()) helpFile = s.helpFile;
    std::string text;
    for (int i = expression.first; i < expression.second; ++i)
      text += (i > expression.first ? " " : "") + At(s, i).text;
    const int line = At(s, at).line;
    if (helpFile.empty()) {
      scan.problems.push_back(s.path + ":" + std::to_string(line) + ": no help file is known for " + text);
      return;
    }
    // Each possible value becomes a site of its own, so "page == 0 ? 1000 : 2000" records two at
    // the same line.
    for (int context : contexts)
      scan.sites.push_back({s.path, line, helpFile, context, v.unknown || !v.params.empty(), text});
  }

  // The help file a function gives the window it makes ("HelpFile" set in the
  // innermost function around token at), which wins over the file's own.
  static std::string FunctionHelpFile(const TSource& s, int at) {
    const TFunction* inner = nullptr;
    for (const TFunction& f : s.functions)
      if (f.bodyBegin < at && at < f.bodyEnd && (inner == nullptr || f.bodyBegin > inner->bodyBegin))
        inner = &f;
    if (inner == nullptr) return {};
    // The whole body is searched, so the help file may be set before or after the context. The
    // first one found is used.
    for (int i = inner->bodyBegin; i + 3 < inner->bodyEnd; ++i)
      if (Is(s, i, "setProperty") && Is(s, i + 1, "(") && At(s, i + 2).text == "\"HelpFile\"")
        for (int j = i + 3; j < s.match[static_cast<std::size_t>(i + 1)]; ++j)
          if (At(s, j).kind == TK::String) return Unquote(At(s, j).text);
    return {};
  }

  bool DeclaredInAHeader(const std::string& name) const {
    for (const TSource& h : sources_) {
      if (h.path.size() < 2 || h.path.compare(h.path.size() - 2, 2, ".h") != 0) continue;
      for (int i = 0; i + 1 < static_cast<int>(h.t.size()); ++i)
        if (At(h, i).text == name && Is(h, i + 1, "(")) return true;
    }
    return false;
  }

  // The text of a help file argument: a string literal in it, or a named string constant.
  std::string FileName(const TSource& s, int b, int e) const {
    // A literal is found even inside QStringLiteral(...), since the search goes through the tokens
    // of the argument, wrappers included.
    for (int i = b; i < e; ++i)
      if (At(s, i).kind == TK::String) return Unquote(At(s, i).text);
    for (int i = b; i < e; ++i) {
      if (!IsIdent(s, i)) continue;
      // A named constant may be defined in this file or in its paired header or source. An empty
      // "[]" after the name is stepped over, so both array and pointer constants are found.
      for (const TSource* src : {&s, s.header}) {
        if (src == nullptr) continue;
        for (int j = 0; j + 2 < static_cast<int>(src->t.size()); ++j) {
          if (At(*src, j).text != At(s, i).text) continue;
          int k = j + 1;
          if (Is(*src, k, "[") && Is(*src, k + 1, "]")) k += 2;
          if (Is(*src, k, "=") && At(*src, k + 1).kind == TK::String) return Unquote(At(*src, k + 1).text);
        }
      }
    }
    return {};
  }

  // ---- expressions

  TValue Evaluate(const TSource& s, int b, int e) {
    // The depth limit ends the search for names that lead back to themselves, such as a local
    // initialised from an outer variable of the same name.
    if (b >= e || ++depth_ > 12) return Unknown();
    int p = b;
    TValue v = Ternary(s, p, e);
    --depth_;
    // Tokens left over mean the expression was not fully understood; what was read is kept but
    // marked as partial.
    if (p != e) v.unknown = true;
    return v;
  }

  static TValue Union(TValue a, const TValue& b) {
    a.values.insert(b.values.begin(), b.values.end());
    a.unknown = a.unknown || b.unknown;
    a.params.insert(b.params.begin(), b.params.end());
    return a;
  }

  TValue Ternary(const TSource& s, int& p, int e) {
    // The condition's value is thrown away, since either branch may be taken: "save_mode_ ? 10 :
    // 0" gives both 10 and 0. Each branch may be a ternary again, so a chain gathers the values of
    // all its branches.
    TValue c = Binary(s, p, e, 1);
    if (p < e && Is(s, p, "?")) {
      ++p;
      TValue a = Ternary(s, p, e);
      if (p < e && Is(s, p, ":")) ++p;
      TValue b = Ternary(s, p, e);
      return Union(a, b);
    }
    return c;
  }

  // A higher number binds tighter, and 0 means the token is no binary operator and ends the
  // expression. Combine relies on arithmetic starting at 5.
  static int Precedence(const std::string& op) {
    if (op == "||") return 1;
    if (op == "&&") return 2;
    if (op == "==" || op == "!=") return 3;
    if (op == "<" || op == ">" || op == "<=" || op == ">=") return 4;
    if (op == "+" || op == "-") return 5;
    if (op == "*" || op == "/" || op == "%") return 6;
    return 0;
  }

  static TValue Combine(const std::string& op, const TValue& a, const TValue& b) {
    if (Precedence(op) < 5) return Unknown();  // a condition, not a context
    TValue r;
    r.params = a.params;
    r.params.insert(b.params.begin(), b.params.end());
    if (a.values.empty() && b.values.empty()) {
      r.unknown = true;
      return r;
    }
    // What is not known here counts as 0: the sum keeps its literal part.
    std::set<long> left = a.values, right = b.values;
    // Zero is added even beside known values when the side is only partly known: with y
    // unreadable, (x ? 100 : y) + 5 gives 105 and 5.
    if (left.empty() || a.unknown) left.insert(0);
    if (right.empty() || b.unknown) right.insert(0);
    for (long x : left)
      for (long y : right) {
        if (op == "+") r.values.insert(x + y);
        if (op == "-") r.values.insert(x - y);
        if (op == "*") r.values.insert(x * y);
        // A zero divisor adds no value, which also covers a divisor that is unknown and stands as
        // 0.
        if ((op == "/" || op == "%") && y != 0) r.values.insert(op == "/" ? x / y : x % y);
      }
    r.unknown = a.unknown || b.unknown || a.values.empty() || b.values.empty();
    return r;
  }

  TValue Binary(const TSource& s, int& p, int e, int minPrecedence) {
    TValue left = Unary(s, p, e);
    while (p < e && At(s, p).kind == TK::Punct) {
      const std::string op = At(s, p).text;
      const int precedence = Precedence(op);
      if (precedence == 0 || precedence < minPrecedence) break;
      ++p;
      // Asking for a higher precedence on the right makes operators of equal rank group from the
      // left: 10 - 4 - 3 is read as (10 - 4) - 3.
      TValue right = Binary(s, p, e, precedence + 1);
      left = Combine(op, left, right);
    }
    return left;
  }

  // Reads one operand and moves p past it. The callers go on from p, so each path that reads a
  // token must advance it.
  TValue Unary(const TSource& s, int& p, int e) {
    if (p >= e) return Unknown();
    const Token& t = At(s, p);
    if (t.text == "-") {
      ++p;
      TValue v = Unary(s, p, e);
      std::set<long> negated;
      // The sign is applied to each possible value. A context of -1 becomes a negative number,
      // which Site then drops.
      for (long x : v.values) negated.insert(-x);
      v.values = negated;
      return v;
    }
    if (t.text == "+" || t.text == "!") {
      ++p;
      const TValue v = Unary(s, p, e);
      return t.text == "+" ? v : Unknown();
    }
    if (t.text == "(") {
      const int close = Partner(s, p);
      TValue v = Evaluate(s, p + 1, close);
      p = close + 1;
      return v;
    }
    if (t.kind == TK::Int) {
      ++p;
      TValue v;
      v.values.insert(std::stol(t.text));
      return v;
    }
    // The cast is looked through: its type is skipped and the value comes from the parentheses
    // after it.
    if (t.text == "static_cast" && Is(s, p + 1, "<")) {
      int q = p + 2;
      while (q < e && !Is(s, q, ">")) ++q;
      if (Is(s, q + 1, "(")) {
        const int close = Partner(s, q + 1);
        TValue v = Evaluate(s, q + 2, close);
        p = close + 1;
        return v;
      }
    }
    if (t.kind == TK::Ident) return Postfix(s, p, e);
    // Strings, braces and other tokens that start no readable operand are stepped over one at a
    // time, so that parsing goes on.
    ++p;
    return Unknown();
  }

  TValue Postfix(const TSource& s, int& p, int e) {
    std::vector<std::string> names;
    bool member = false, call = false;
    const int at = p;
    if (Is(s, p, "new")) ++p, call = true;
    while (p < e) {
      if (IsIdent(s, p)) {
        names.push_back(At(s, p).text);
        ++p;
      } else {
        break;
      }
      if (Is(s, p, "(") || Is(s, p, "[")) {
        call = true;
        p = Partner(s, p) + 1;
      }
      if (Is(s, p, "::")) {
        ++p;
        // Only the part after the last "::" is looked up, so a qualified constant is found by its
        // bare name.
        names.clear();
      } else if (Is(s, p, ".") || Is(s, p, "->")) {
        member = true;
        ++p;
      } else {
        break;
      }
    }
    // The result of a call or an index cannot be known from the text. Of the member accesses, only
    // a single step such as r.open is followed, as the column of a table.
    if (call || names.empty()) return Unknown();
    if (member) return names.size() == 2 ? Field(s, at, names[0], names[1]) : Unknown();
    return Resolve(s, at, names[0]);
  }

  // Finds the innermost loop around the token that declares the name. The binding output gets the
  // name's position in a structured binding, or -1 for a plain loop variable, and is left
  // untouched when no loop is found.
  const TRangeFor* LoopOf(const TSource& s, int at, const std::string& name, int* binding) const {
    const TRangeFor* best = nullptr;
    for (const TRangeFor& loop : s.loops) {
      if (!(loop.bodyBegin <= at && at <= loop.bodyEnd)) continue;
      const auto it = std::find(loop.bindings.begin(), loop.bindings.end(), name);
      if (loop.var != name && it == loop.bindings.end()) continue;
      if (best == nullptr || loop.bodyBegin > best->bodyBegin) {
        best = &loop;
        *binding = it == loop.bindings.end() ? -1 : static_cast<int>(it - loop.bindings.begin());
      }
    }
    return best;
  }

  // Looks the name up as a loop variable, then as a parameter, then as an earlier local or
  // constant of the same file. The first match decides, even when its value is unknown.
  TValue Resolve(const TSource& s, int at, const std::string& name) {
    int binding = -1;
    if (const TRangeFor* loop = LoopOf(s, at, name, &binding))
      return binding >= 0 ? TableColumn(s, *loop, binding, {}) : Unknown();
    // A parameter of an enclosing function, innermost first.
    std::vector<int> enclosing;
    for (int f = 0; f < static_cast<int>(s.functions.size()); ++f) {
      const TFunction& fn = s.functions[static_cast<std::size_t>(f)];
      if (fn.bodyBegin < at && at < fn.bodyEnd) enclosing.push_back(f);
    }
    std::sort(enclosing.begin(), enclosing.end(), [&](int a, int b) {
      return s.functions[static_cast<std::size_t>(a)].bodyBegin >
             s.functions[static_cast<std::size_t>(b)].bodyBegin;
    });
    for (int f : enclosing) {
      const auto& params = s.functions[static_cast<std::size_t>(f)].params;
      for (int k = 0; k < static_cast<int>(params.size()); ++k) {
        if (params[static_cast<std::size_t>(k)].name != name) continue;
        // A parameter of another type still hides outer names, so the search stops here instead of
        // going on to them.
        if (!params[static_cast<std::size_t>(k)].isInt) return Unknown();
        TValue v;
        v.params.insert({f, k});
        return v;
      }
    }
    // The nearest named constant or local before the use.
    static const std::set<std::string> kTypes = {"int", "auto", "long", "short", "unsigned"};
    // Walks backwards, so the closest definition above the use wins. The type word must stand
    // right before the name, which keeps later assignments to the variable from being read as its
    // definition.
    for (int j = at - 1; j > 0; --j) {
      if (At(s, j).text != name || !Is(s, j + 1, "=") || !kTypes.count(At(s, j - 1).text)) continue;
      int end = j + 2;
      while (end < static_cast<int>(s.t.size()) && !Is(s, end, ";")) ++end;
      return Evaluate(s, j + 2, end);
    }
    return Unknown();
  }

  // The fields of a struct the source (or its header) defines.
  std::vector<std::string> Fields(const TSource& s, const std::string& type) const {
    for (const TSource* src : {&s, s.header}) {
      if (src == nullptr) continue;
      for (int i = 0; i + 2 < static_cast<int>(src->t.size()); ++i) {
        if (!(Is(*src, i, "struct") || Is(*src, i, "class")) || At(*src, i + 1).text != type ||
            !Is(*src, i + 2, "{"))
          continue;
        std::vector<std::string> fields;
        int start = i + 3;
        const int end = Partner(*src, i + 2);
        // The fields are gathered in the order of declaration, because the position in this list
        // is used as the column in a braced row. For TRow the list is control, open, so open is
        // column 1 and the row {"A", 101} yields 101.
        for (int j = start; j < end; ++j) {
          if (Is(*src, j, "(") || Is(*src, j, "{")) {
            j = Partner(*src, j);
            continue;
          }
          if (!Is(*src, j, ";")) continue;
          std::string last;
          bool function = false;
          for (int k = start; k < j; ++k) {
            if (Is(*src, k, "(")) function = true;
            // Stops before a default value, so the last name read is the field's own.
            if (Is(*src, k, "=") || Is(*src, k, "{")) break;
            if (IsIdent(*src, k)) last = At(*src, k).text;
          }
          if (!function && !last.empty()) fields.push_back(last);
          start = j + 1;
        }
        return fields;
      }
    }
    return {};
  }

  TValue Field(const TSource& s, int at, const std::string& var, const std::string& field) {
    int binding = -1;
    const TRangeFor* loop = LoopOf(s, at, var, &binding);
    // A structured binding has no fields to look up by name here, so only a plain loop variable
    // goes on to the table.
    if (loop == nullptr || binding >= 0) return Unknown();
    return TableColumn(s, *loop, -1, field);
  }

  // The values of one column of the table a range-for walks: a braced list in
  // the loop's head, or a named array initialised with one.
  TValue TableColumn(const TSource& s, const TRangeFor& loop, int column, const std::string& field) {
    int open = -1;
    if (Is(s, loop.rangeBegin, "{")) {
      open = loop.rangeBegin;
    } else if (loop.rangeEnd - loop.rangeBegin == 1 && IsIdent(s, loop.rangeBegin)) {
      const std::string& table = At(s, loop.rangeBegin).text;
      for (int j = 0; j + 2 < static_cast<int>(s.t.size()) && open < 0; ++j) {
        if (At(s, j).text != table || j == loop.rangeBegin) continue;
        int k = j + 1;
        // Skips the array's size as well as empty brackets.
        if (Is(s, k, "[")) k = Partner(s, k) + 1;
        if (Is(s, k, "=") && Is(s, k + 1, "{")) open = k + 1;
      }
    }
    if (open < 0) return Unknown();
    TValue all;
    bool any = false;
    for (const auto& [b, e] : Split(s, open + 1, Partner(s, open))) {
      int inner = b;
      std::string type = loop.type;
      // A row may carry its type, as in TRow{"A", 101}; that name then replaces the type taken
      // from the loop.
      while (inner < e && (IsIdent(s, inner) || Is(s, inner, "::"))) {
        if (IsIdent(s, inner)) type = At(s, inner).text;
        ++inner;
      }
      if (!Is(s, inner, "{")) continue;
      int index = column;
      if (index < 0) {
        const auto fields = Fields(s, type);
        const auto it = std::find(fields.begin(), fields.end(), field);
        if (it == fields.end()) return Unknown();
        index = static_cast<int>(it - fields.begin());
      }
      const auto items = Split(s, inner + 1, Partner(s, inner));
      // A row may leave out its last fields; such a row adds no value for this column.
      if (index >= static_cast<int>(items.size())) continue;
      const TValue v = Evaluate(s, items[static_cast<std::size_t>(index)].first,
                                items[static_cast<std::size_t>(index)].second);
      all = any ? Union(all, v) : v;
      any = true;
    }
    return any ? all : Unknown();
  }

  std::vector<TSource>& sources_;
  // Shared between the passes, so what one scanner learns about helpers is there for the next.
  std::map<std::string, TForwarder>& forwarders_;
  bool collect_;
  int depth_ = 0;
};

// The folder stays in the stem, so a header and a source pair up only when they lie side by side
// under the same name.
std::string Stem(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(0, dot);
}

bool EndsWithHlp(const std::string& text) {
  const std::string lower = Lower(text);
  return lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".hlp") == 0;
}

}  // namespace

THelpScan ScanHelpContexts(const std::map<std::string, std::string>& texts,
                           const std::map<std::string, std::string>& defaultHelpFiles) {
  std::vector<TSource> sources;
  sources.reserve(texts.size());
  for (const auto& [path, text] : texts) {
    TSource s;
    s.path = path;
    s.folder = path.substr(0, path.find('/'));
    s.t = Tokenize(text);
    MatchBrackets(s);
    FindFunctions(s);
    FindRangeFors(s);
    sources.push_back(std::move(s));
  }
  // The pairing waits until the vector is complete, since the pointers refer to its elements. It
  // must also come before the help files are worked out, as those draw on the partner's strings.
  for (TSource& s : sources)
    for (const TSource& other : sources)
      if (&other != &s && Stem(other.path) == Stem(s.path)) s.header = &other;

  for (TSource& s : sources) {
    // The file's help file: the one it gives its windows, else the one .hlp name it
    // uses. A help file given to another object (dialog.setProperty) belongs to the
    // function that makes that window (FunctionHelpFile), not to the file.
    std::set<std::string> named;
    for (const TSource* src : {static_cast<const TSource*>(&s), s.header}) {
      if (src == nullptr) continue;
      int givenUntil = -1;  // the end of a call giving another object its help file
      for (int i = 0; i < static_cast<int>(src->t.size()); ++i) {
        // Strings up to the closing bracket of such a call are not counted, so a name given to one
        // dialog does not become the default of the whole file.
        if (Is(*src, i, "setProperty") && (Is(*src, i - 1, ".") || Is(*src, i - 1, "->")) &&
            Is(*src, i + 1, "(") && i + 2 < static_cast<int>(src->t.size()) &&
            At(*src, i + 2).text == "\"HelpFile\"")
          givenUntil = Partner(*src, i + 1);
        const Token& t = src->t[static_cast<std::size_t>(i)];
        if (t.kind == TK::String && EndsWithHlp(Unquote(t.text)) && i > givenUntil)
          named.insert(Unquote(t.text));
      }
    }
    for (int i = 0; i + 3 < static_cast<int>(s.t.size()) && s.helpFile.empty(); ++i)
      if (Is(s, i, "setProperty") && !Is(s, i - 1, ".") && !Is(s, i - 1, "->") && Is(s, i + 1, "(") &&
          At(s, i + 2).text == "\"HelpFile\"")
        for (int j = i + 3; j < Partner(s, i + 1); ++j)
          if (At(s, j).kind == TK::String) s.helpFile = Unquote(At(s, j).text);
    // With two or more names the file stays without a default, and the folder's default is not
    // used either. Each site must then find its help file by itself, or it is reported as a
    // problem.
    if (s.helpFile.empty() && named.size() == 1) s.helpFile = *named.begin();
    if (s.helpFile.empty() && named.empty()) {
      const auto it = defaultHelpFiles.find(s.folder);
      if (it != defaultHelpFiles.end()) s.helpFile = it->second;
    }
  }

  // Helpers that pass a parameter on are found first, then the sites that use them.
  std::map<std::string, TForwarder> forwarders;
  // A helper that calls another helper is recognised once the inner one is known, which may take
  // one pass for each layer. The loop ends early when a pass learns nothing new, and the fixed
  // bound keeps it finite in any case.
  for (int pass = 0; pass < 8; ++pass) {
    TScanner finder(sources, forwarders, false);
    finder.Run();
    if (!finder.grew) break;
  }
  TScanner collector(sources, forwarders, true);
  collector.Run();
  return collector.scan;
}

THelpScan ScanHelpSources(const std::filesystem::path& root, const std::vector<std::string>& folders,
                          const std::map<std::string, std::string>& defaultHelpFiles) {
  std::map<std::string, std::string> texts;
  for (const std::string& folder : folders) {
    // The iterator throws when a folder does not exist, so a wrong name in the list fails loudly
    // instead of scanning nothing.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      // Relative paths with forward slashes give the same keys on each platform. The folder lookup
      // and the pairing by stem depend on that form.
      const std::string relative = std::filesystem::relative(entry.path(), root).generic_string();
      // Test sources are left out, since their sample contexts would otherwise be counted as the
      // programs' own.
      if (relative.find("/tests/") != std::string::npos) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      texts[relative] = text.str();
    }
  }
  return ScanHelpContexts(texts, defaultHelpFiles);
}

}  // namespace nvtest
