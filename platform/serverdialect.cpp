/*
 * Rewrites a statement written for the embedded engine into PostgreSQL's SQL and notes which
 * tables and columns it touches. Lex cuts the text into tokens; Run looks at the leading word,
 * answers a few kinds of statement at once, and otherwise edits the token list before Translate
 * walks it one time and collects the output pieces. During that walk, members carry decisions
 * forward: a word may set what the next bracket opens and closes with, or which later token to
 * drop. NumberedPlaceholders is a separate pass that shares only the lexer.
 */
#include "platform/serverdialect.h"

#include <QSet>
#include <algorithm>
#include <vector>

#include "platform/dberror.h"

namespace nv {

namespace {

// A token keeps its text as written, quotes and comment marks included, so a quoted name never
// equals a bare word in a comparison.
struct TToken {
  enum Kind { Space, Comment, String, Quoted, Word, Number, Param, Punct };
  Kind kind;
  QString text;
};

bool IsWordStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

// Joining the texts of the tokens gives the statement back unchanged, since every branch moves i
// forward and stores what it passed. An unclosed comment or quote runs to the end of the text
// instead of failing.
std::vector<TToken> Lex(const QString& sql) {
  std::vector<TToken> tokens;
  const qsizetype n = sql.size();
  qsizetype i = 0;
  const auto push = [&](TToken::Kind kind, qsizetype from) {
    tokens.push_back({kind, sql.mid(from, i - from)});
  };
  while (i < n) {
    const qsizetype from = i;
    const QChar c = sql[i];
    if (c.isSpace()) {
      while (i < n && sql[i].isSpace()) ++i;
      push(TToken::Space, from);
    } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
      while (i < n && sql[i] != QLatin1Char('\n')) ++i;
      push(TToken::Comment, from);
    } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
      const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
      i = end < 0 ? n : end + 2;
      push(TToken::Comment, from);
    } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      // A doubled quote stays inside.
      ++i;
      while (i < n) {
        if (sql[i] == c) {
          if (i + 1 < n && sql[i + 1] == c) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      push(c == QLatin1Char('\'') ? TToken::String : TToken::Quoted, from);
    } else if (IsWordStart(c)) {
      while (i < n && IsWordChar(sql[i])) ++i;
      push(TToken::Word, from);
    } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && sql[i + 1].isDigit())) {
      // A sign belongs to the number only right after an e: 1e-5 is one token, while 2-1 becomes a
      // number, a mark and a number.
      while (i < n && (sql[i].isLetterOrNumber() || sql[i] == QLatin1Char('.') ||
                       ((sql[i] == QLatin1Char('+') || sql[i] == QLatin1Char('-')) &&
                        (sql[i - 1] == QLatin1Char('e') || sql[i - 1] == QLatin1Char('E')))))
        ++i;
      push(TToken::Number, from);
    } else if (c == QLatin1Char('?')) {
      ++i;
      push(TToken::Param, from);
    } else if ((c == QLatin1Char(':') || c == QLatin1Char('@')) && i + 1 < n && IsWordStart(sql[i + 1])) {
      ++i;
      while (i < n && IsWordChar(sql[i])) ++i;
      push(TToken::Param, from);
    } else {
      // Two-character operators stay whole. For :: this also keeps a cast such as x::int from
      // being read as a parameter named :int, as the first colon takes the second with it.
      static const char* const kPairs[] = {"||", "<>", "!=", "<=", ">=", "==", "::"};
      ++i;
      for (const char* pair : kPairs)
        if (c == QLatin1Char(pair[0]) && i < n && sql[i] == QLatin1Char(pair[1])) {
          ++i;
          break;
        }
      push(TToken::Punct, from);
    }
  }
  return tokens;
}

QString Upper(const QString& word) { return word.toUpper(); }

// PostgreSQL folds unquoted names to lower case, so a name with capitals is found only when it is
// quoted in its exact spelling. A quote mark inside is doubled: a"b becomes "a""b".
QString Quote(const QString& name) {
  QString quoted = name;
  quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString Unquote(const QString& quoted) {
  // Expects a Quoted token with both of its marks; the first and last characters are dropped
  // without a look at them.
  QString inner = quoted.mid(1, quoted.size() - 2);
  inner.replace(QLatin1String("\"\""), QLatin1String("\""));
  return inner;
}

// Words of the language that are never names, even where a table or column
// has the same name in another letter case.
const QSet<QString>& Keywords() {
  // Looked up in upper case and only for unquoted words; a column whose name is in this list must
  // be quoted in the statement to be handled as a name. A function name added here would no longer
  // reach Call.
  static const QSet<QString> words = [] {
    QSet<QString> set;
    for (const char* w : {"ABORT",        "ACTION",
                          "ADD",          "ALL",
                          "ALTER",        "AND",
                          "ANY",          "AS",
                          "ASC",          "AUTOINCREMENT",
                          "BEGIN",        "BETWEEN",
                          "BY",           "CASCADE",
                          "CASE",         "CAST",
                          "CHECK",        "COLLATE",
                          "COLUMN",       "COMMIT",
                          "CONSTRAINT",   "CREATE",
                          "CROSS",        "CURRENT_DATE",
                          "CURRENT_TIME", "CURRENT_TIMESTAMP",
                          "DEFAULT",      "DEFERRABLE",
                          "DEFERRED",     "DELETE",
                          "DESC",         "DISTINCT",
                          "DROP",         "ELSE",
                          "END",          "ESCAPE",
                          "EXCEPT",       "EXCLUSIVE",
                          "EXISTS",       "FALSE",
                          "FOR",          "FOREIGN",
                          "FROM",         "FULL",
                          "GROUP",        "HAVING",
                          "IF",           "ILIKE",
                          "IMMEDIATE",    "IN",
                          "INDEX",        "INITIALLY",
                          "INNER",        "INSERT",
                          "INTERSECT",    "INTO",
                          "IS",           "ISNULL",
                          "JOIN",         "KEY",
                          "LEFT",         "LIKE",
                          "LIMIT",        "NATURAL",
                          "NO",           "NOT",
                          "NOTNULL",      "NULL",
                          "NULLS",        "OF",
                          "OFFSET",       "ON",
                          "OR",           "ORDER",
                          "OUTER",        "PRIMARY",
                          "RECURSIVE",    "REFERENCES",
                          "RELEASE",      "RESTRICT",
                          "RIGHT",        "ROLLBACK",
                          "SAVEPOINT",    "SELECT",
                          "SET",          "TABLE",
                          "TEMP",         "TEMPORARY",
                          "THEN",         "TO",
                          "TRANSACTION",  "TRUE",
                          "UNION",        "UNIQUE",
                          "UPDATE",       "USING",
                          "VALUES",       "VIEW",
                          "WHEN",         "WHERE",
                          "WITH",         "WITHOUT",
                          "FIRST",        "LAST"})
      set.insert(QLatin1String(w));
    return set;
  }();
  return words;
}

// Column types and how the server writes them.
const QHash<QString, QString>& Types() {
  // nv_boolean and nv_date are not built-in types of PostgreSQL, so they must exist on the server
  // before a translated CREATE TABLE or CAST can use them. A size in brackets is not part of an
  // entry; it is copied from the statement.
  static const QHash<QString, QString> types = {
      {QStringLiteral("INTEGER"), QStringLiteral("INTEGER")},
      {QStringLiteral("INT"), QStringLiteral("INTEGER")},
      {QStringLiteral("SMALLINT"), QStringLiteral("SMALLINT")},
      {QStringLiteral("BIGINT"), QStringLiteral("BIGINT")},
      {QStringLiteral("VARCHAR"), QStringLiteral("VARCHAR")},
      {QStringLiteral("CHAR"), QStringLiteral("CHAR")},
      {QStringLiteral("TEXT"), QStringLiteral("TEXT")},
      {QStringLiteral("MEMO"), QStringLiteral("TEXT")},
      {QStringLiteral("CLOB"), QStringLiteral("TEXT")},
      {QStringLiteral("REAL"), QStringLiteral("DOUBLE PRECISION")},
      {QStringLiteral("FLOAT"), QStringLiteral("DOUBLE PRECISION")},
      {QStringLiteral("DOUBLE"), QStringLiteral("DOUBLE PRECISION")},
      {QStringLiteral("NUMERIC"), QStringLiteral("NUMERIC")},
      {QStringLiteral("DECIMAL"), QStringLiteral("NUMERIC")},
      {QStringLiteral("BOOLEAN"), QStringLiteral("nv_boolean")},
      {QStringLiteral("DATE"), QStringLiteral("nv_date")},
      {QStringLiteral("TIME"), QStringLiteral("TIME")},
      {QStringLiteral("DATETIME"), QStringLiteral("TIMESTAMP")},
      {QStringLiteral("TIMESTAMP"), QStringLiteral("TIMESTAMP")},
      {QStringLiteral("BLOB"), QStringLiteral("BYTEA")},
      {QStringLiteral("JSON"), QStringLiteral("JSON")},
  };
  return types;
}

const QHash<QString, QString>& Functions() {
  // Only the name changes, so an entry fits just those functions that take the same arguments in
  // the same order: instr(a, b) and strpos(a, b) both look for b in a. lastval() gives the
  // session's latest sequence value, and identity columns draw their numbers from sequences.
  static const QHash<QString, QString> functions = {
      {QStringLiteral("LAST_INSERT_ROWID"), QStringLiteral("lastval")},
      {QStringLiteral("IFNULL"), QStringLiteral("coalesce")},
      {QStringLiteral("INSTR"), QStringLiteral("strpos")},
      {QStringLiteral("NV_FOLD"), QStringLiteral("lower")},
  };
  return functions;
}

// Throws, so the callers need no return after it. The error carries no more than the first 200
// characters of the statement.
[[noreturn]] void Refuse(const QString& message, const QString& sql) {
  throw MakeEngineError(ecGeneralSql, message, {sql.left(200)});
}

// Serves one statement: Run changes the token list and the state members, so a second call would
// start from the leftovers of the first. It keeps references to the statement and the names, which
// must outlive it; TranslateForServer creates, runs and drops it in one expression.
class TTranslator {
 public:
  TTranslator(const QString& sql, const TServerNames& names) : sql_(sql), names_(names), tokens_(Lex(sql)) {}

  TServerStatement Run() {
    const int first = Next(-1);
    const QString lead = first >= 0 ? Upper(tokens_[first].text) : QString();
    if (lead == QLatin1String("PRAGMA")) return Pragma(first);
    if (lead == QLatin1String("BEGIN")) {
      // Whatever follows BEGIN is dropped, so BEGIN IMMEDIATE is sent as a plain BEGIN.
      TServerStatement begin = Plain(QStringLiteral("BEGIN"));
      begin.transactionControl = true;
      return begin;
    }
    result_.transactionControl = lead == QLatin1String("COMMIT") || lead == QLatin1String("END") ||
                                 lead == QLatin1String("ROLLBACK") || lead == QLatin1String("SAVEPOINT") ||
                                 lead == QLatin1String("RELEASE");
    // The whole schema is given as the target; a name after REINDEX in the statement is ignored.
    if (lead == QLatin1String("REINDEX"))
      return Plain(QStringLiteral("REINDEX SCHEMA ") + Quote(names_.schema));
    ddl_ = lead == QLatin1String("CREATE") || lead == QLatin1String("DROP") || lead == QLatin1String("ALTER");
    // Set before Translate runs, since Attached reads it to refuse an attached database in a
    // statement that writes.
    writes_ = lead == QLatin1String("INSERT") || lead == QLatin1String("UPDATE") ||
              lead == QLatin1String("DELETE") || ddl_;
    result_.changesNames = ddl_;
    result_.returnsRows =
        lead == QLatin1String("SELECT") || lead == QLatin1String("WITH") || lead == QLatin1String("VALUES");
    if (lead == QLatin1String("CREATE")) FindCreatedTable(first);
    // Inner statements first, so that the places of outer ones stay put.
    for (int i = static_cast<int>(tokens_.size()) - 1; i >= 0; --i)
      if (tokens_[i].kind == TToken::Word && Upper(tokens_[i].text) == QLatin1String("SELECT") &&
          NextIs(i, "DISTINCT"))
        SelectOrderTerms(i);
    // Must follow SelectOrderTerms: the NULLS text goes in as one token with a leading space,
    // which the trimming there would not recognise, so it would end up inside the select list.
    SortNullsFirst();
    // An alias can be used before the AS that defines it, as in SELECT c.Name FROM Customers AS c,
    // so all are gathered before any output is made.
    CollectAliases();
    Translate();
    result_.sql = out_.join(QString());
    return result_;
  }

 private:
  static TServerStatement Plain(const QString& sql) {
    TServerStatement s;
    s.sql = sql;
    return s;
  }

  // The index of the next token after i that is not a blank or a comment, or -1.
  int Next(int i) const {
    for (int j = i + 1; j < static_cast<int>(tokens_.size()); ++j)
      if (tokens_[j].kind != TToken::Space && tokens_[j].kind != TToken::Comment) return j;
    return -1;
  }
  bool NextIs(int i, const char* text) const {
    const int j = Next(i);
    return j >= 0 && tokens_[j].text.compare(QLatin1String(text), Qt::CaseInsensitive) == 0;
  }

  TServerStatement Pragma(int first) {
    const int nameAt = Next(first);
    const QString name = nameAt >= 0 ? tokens_[nameAt].text.toLower() : QString();
    TServerStatement s;
    s.returnsRows = true;
    if (name == QLatin1String("integrity_check") || name == QLatin1String("quick_check")) {
      s.sql = QStringLiteral("SELECT 'ok' AS integrity_check");
    } else if (name == QLatin1String("foreign_key_check")) {
      // WHERE false gives the columns but no row, which reads as no violation found.
      s.sql =
          QStringLiteral("SELECT NULL AS \"table\", NULL AS rowid, NULL AS parent, NULL AS fkid WHERE false");
    } else if (name == QLatin1String("defer_foreign_keys")) {
      // This reaches only constraints declared DEFERRABLE; the foreign keys of a translated CREATE
      // TABLE get that clause from CloseElement.
      s.sql = QStringLiteral("SET CONSTRAINTS ALL DEFERRED");
      s.returnsRows = false;
    } else if (name == QLatin1String("database_list")) {
      QStringList rows{QStringLiteral("(0, 'main', '')")};
      // Number 1 is left out, as the embedded engine keeps it for its temporary database: with one
      // attached name the rows carry 0 and 2.
      int seq = 2;
      for (const QString& attach : names_.attachOrder) {
        QString literal = attach;
        literal.replace(QLatin1Char('\''), QLatin1String("''"));
        rows << QStringLiteral("(%1, '%2', '')").arg(seq++).arg(literal);
      }
      s.sql = QStringLiteral("SELECT * FROM (VALUES ") + rows.join(QStringLiteral(", ")) +
              QStringLiteral(") AS d(seq, name, file)");
    } else if (name == QLatin1String("foreign_keys") || name == QLatin1String("busy_timeout") ||
               name == QLatin1String("journal_mode") || name == QLatin1String("wal_checkpoint") ||
               name == QLatin1String("locking_mode") || name == QLatin1String("synchronous")) {
      s.sql.clear();  // the server keeps these itself
      s.returnsRows = false;
    } else {
      Refuse(QStringLiteral("The setting '%1' has no meaning on a database server.").arg(name), sql_);
    }
    return s;
  }

  // CREATE [TEMP] TABLE [IF NOT EXISTS] name
  void FindCreatedTable(int first) {
    // Leaves create_table_ or create_index_ set, and the place of a table's name in
    // table_name_at_. That place stays right although tokens are inserted later, because those
    // insertions come after the name. A temporary table is translated like any other but not
    // reported in createdTable.
    int i = Next(first);
    bool temporary = false;
    if (i >= 0 && (Upper(tokens_[i].text) == QLatin1String("TEMP") ||
                   Upper(tokens_[i].text) == QLatin1String("TEMPORARY"))) {
      temporary = true;
      i = Next(i);
    }
    if (i < 0) return;
    const QString what = Upper(tokens_[i].text);
    if (what == QLatin1String("INDEX") || what == QLatin1String("UNIQUE")) {
      create_index_ = true;
      return;
    }
    if (what != QLatin1String("TABLE")) return;
    create_table_ = true;
    i = Next(i);
    // Three steps of Next lead from IF over NOT and EXISTS to the name.
    if (i >= 0 && Upper(tokens_[i].text) == QLatin1String("IF")) i = Next(Next(Next(i)));
    if (i < 0) return;
    table_name_at_ = i;
    if (!temporary)
      result_.createdTable = tokens_[i].kind == TToken::Quoted ? Unquote(tokens_[i].text) : tokens_[i].text;
  }

  // The embedded engine sorts empty values before all others, the server after
  // them: each sort term without its own NULLS says where they go.
  void SortNullsFirst() {
    std::vector<std::pair<int, QString>> inserts;  // after token, text
    for (int i = 0; i < static_cast<int>(tokens_.size()); ++i) {
      if (tokens_[i].kind != TToken::Word || Upper(tokens_[i].text) != QLatin1String("ORDER") ||
          !NextIs(i, "BY"))
        continue;
      int depth = 0, last = -1;
      bool nulls = false;
      // Ends one sort term: in ORDER BY a, b DESC, NULLS FIRST goes after a and NULLS LAST after
      // DESC. A term with a NULLS of its own gets nothing, and neither does an empty one.
      const auto close = [&] {
        if (last >= 0 && !nulls)
          inserts.emplace_back(last, Upper(tokens_[last].text) == QLatin1String("DESC")
                                         ? QStringLiteral(" NULLS LAST")
                                         : QStringLiteral(" NULLS FIRST"));
        last = -1;
        nulls = false;
      };
      int j = Next(i) + 1;
      for (; j < static_cast<int>(tokens_.size()); ++j) {
        const TToken& t = tokens_[j];
        if (t.kind == TToken::Space || t.kind == TToken::Comment) continue;
        const QString upper = t.kind == TToken::Word ? Upper(t.text) : QString();
        if (t.kind == TToken::Punct && t.text == QLatin1String("(")) ++depth;
        // A bracket that closes more than was opened ends the list, as at the end of a subquery or
        // a window. Commas inside brackets, as in coalesce(a, b), do not split a term.
        if (t.kind == TToken::Punct && t.text == QLatin1String(")") && --depth < 0) break;
        if (depth == 0 && (t.text == QLatin1String(";") || upper == QLatin1String("LIMIT") ||
                           upper == QLatin1String("OFFSET") || upper == QLatin1String("FOR") ||
                           upper == QLatin1String("UNION") || upper == QLatin1String("EXCEPT") ||
                           upper == QLatin1String("INTERSECT")))
          break;
        if (depth == 0 && t.kind == TToken::Punct && t.text == QLatin1String(",")) {
          close();
          continue;
        }
        if (upper == QLatin1String("NULLS")) nulls = true;
        last = j;
      }
      close();
    }
    // The insertions are made from the last to the first, so that the places noted for the earlier
    // ones stay valid.
    std::sort(inserts.begin(), inserts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [after, text] : inserts)
      tokens_.insert(tokens_.begin() + after + 1, TToken{TToken::Word, text});
  }

  // SELECT DISTINCT ... ORDER BY x: the server sorts distinct rows only by what
  // they show, so each sort term is selected too, as a trailing column named
  // nv_order<n> (which readers of the rows leave out).
  void SelectOrderTerms(int first) {
    // The walk stops at the bracket that closes this SELECT and notes its own FROM and ORDER BY,
    // passing over those in nested brackets. SELECT DISTINCT name FROM t ORDER BY id DESC becomes
    // SELECT DISTINCT name , id AS nv_order1 FROM t ORDER BY id DESC. A UNION, EXCEPT or INTERSECT
    // after it at the same level leaves the statement as it is.
    int depth = 0, from = -1, order = -1, end = static_cast<int>(tokens_.size());
    for (int i = first; i < end; ++i) {
      const TToken& t = tokens_[i];
      if (t.kind == TToken::Punct && t.text == QLatin1String("(")) ++depth;
      if (t.kind == TToken::Punct && t.text == QLatin1String(")") && --depth < 0) {
        end = i;  // the bracket that closes this statement
        break;
      }
      if (depth != 0 || t.kind != TToken::Word) continue;
      const QString upper = Upper(t.text);
      if (upper == QLatin1String("FROM") && from < 0) from = i;
      if (upper == QLatin1String("ORDER") && NextIs(i, "BY")) order = Next(i);
      if (upper == QLatin1String("UNION") || upper == QLatin1String("EXCEPT") ||
          upper == QLatin1String("INTERSECT"))
        return;
    }
    if (from < 0 || order < 0) return;
    std::vector<std::vector<TToken>> terms(1);
    depth = 0;
    for (int i = order + 1; i < end; ++i) {
      const TToken& t = tokens_[i];
      if (t.kind == TToken::Punct && t.text == QLatin1String("(")) ++depth;
      if (t.kind == TToken::Punct && t.text == QLatin1String(")")) --depth;
      const QString upper = t.kind == TToken::Word ? Upper(t.text) : QString();
      if (depth == 0 && (upper == QLatin1String("LIMIT") || upper == QLatin1String("OFFSET"))) break;
      if (depth == 0 && t.kind == TToken::Punct && t.text == QLatin1String(",")) {
        terms.emplace_back();
        continue;
      }
      terms.back().push_back(t);
    }
    std::vector<TToken> added;
    int n = 0;
    for (std::vector<TToken>& term : terms) {
      // Without its direction and collation.
      while (!term.empty()) {
        // COLLATE NOCASE is not among the words removed. It stays in the copy, and Word turns it
        // into lower(...) both here and in the ORDER BY, so the selected expression and the sorted
        // one agree.
        const TToken& last = term.back();
        const QString upper = last.kind == TToken::Word ? Upper(last.text) : QString();
        if (last.kind == TToken::Space || upper == QLatin1String("ASC") || upper == QLatin1String("DESC") ||
            upper == QLatin1String("FIRST") || upper == QLatin1String("LAST") ||
            upper == QLatin1String("NULLS"))
          term.pop_back();
        else
          break;
      }
      while (!term.empty() && term.front().kind == TToken::Space) term.erase(term.begin());
      // A lone number, as in ORDER BY 2, already points to a shown column and needs no copy.
      if (term.empty() || (term.size() == 1 && term[0].kind == TToken::Number)) continue;
      added.push_back({TToken::Punct, QStringLiteral(",")});
      added.push_back({TToken::Space, QStringLiteral(" ")});
      added.insert(added.end(), term.begin(), term.end());
      added.push_back({TToken::Space, QStringLiteral(" ")});
      added.push_back({TToken::Word, QStringLiteral("AS")});
      added.push_back({TToken::Space, QStringLiteral(" ")});
      added.push_back({TToken::Word, QStringLiteral("nv_order%1").arg(++n)});
      added.push_back({TToken::Space, QStringLiteral(" ")});
    }
    // The copies go directly before FROM, behind the columns the statement shows, so the numbers
    // and order of those columns do not change.
    tokens_.insert(tokens_.begin() + from, added.begin(), added.end());
  }

  // Result and table names given after AS keep their spelling everywhere.
  void CollectAliases() {
    for (int i = 0; i < static_cast<int>(tokens_.size()); ++i) {
      if (tokens_[i].kind != TToken::Word || Upper(tokens_[i].text) != QLatin1String("AS")) continue;
      const int j = Next(i);
      if (j < 0 || tokens_[j].kind != TToken::Word) continue;
      const QString word = tokens_[j].text;
      // A word after AS is no alias when it is a type, as in CAST(x AS INTEGER), a keyword, or
      // followed by a bracket. A name the database already has keeps the database's spelling,
      // whatever the alias looks like.
      if (Keywords().contains(Upper(word)) || Types().contains(Upper(word)) || NextIs(j, "(")) continue;
      if (!names_.known.contains(word.toCaseFolded())) aliases_.insert(word.toCaseFolded(), word);
    }
  }

  // The spelling of a name for the server, or an empty text for a word that is
  // not one of the known names.
  QString NameOf(const QString& word) const {
    const QString folded = word.toCaseFolded();
    if (auto it = names_.known.find(folded); it != names_.known.end()) return it.value();
    if (auto it = aliases_.find(folded); it != aliases_.end()) return it.value();
    return {};
  }

  // Called while last_word_ still holds the word before the name; Translate updates it only
  // afterwards. So INTO or UPDATE directly before a table marks it as the written one, and the
  // first such table wins. A bracket after an INTO table opens the column list; INSERT INTO t
  // VALUES (1) has none, and insert_list_at_ becomes -1.
  void NoteTable(const QString& spelling, int at) {
    if (names_.tables.contains(spelling.toCaseFolded())) {
      if (!result_.tables.contains(spelling)) result_.tables << spelling;
      const QString before = Upper(last_word_);
      if ((before == QLatin1String("INTO") || before == QLatin1String("UPDATE")) &&
          result_.writtenTable.isEmpty()) {
        result_.writtenTable = spelling;
        insert_list_at_ = before == QLatin1String("INTO") && NextIs(at, "(") ? Next(at) : -1;
      }
      return;
    }
    // The columns given values: an INSERT's list, the targets of UPDATE's SET.
    const bool listed = insert_depth_ == 1;
    // In SET a = b the mark follows a, so a is a column given a value and b is only read.
    const bool assigned = updating_ && NextIs(at, "=");
    if ((listed || assigned) && names_.known.contains(spelling.toCaseFolded()) &&
        !result_.columns.contains(spelling))
      result_.columns << spelling;
  }

  // The last piece of output that is not a blank.
  int LastPiece() const {
    for (int i = static_cast<int>(out_.size()) - 1; i >= 0; --i)
      if (!out_[i].trimmed().isEmpty()) return i;
    return -1;
  }

  // name COLLATE NOCASE: the server orders by the lower-case name.
  void FoldLastName() {
    // Works on the output, as the name is already written when COLLATE is met. The walk back takes
    // the qualifiers along: t.name becomes lower(t.name). The closing bracket goes to end + 2
    // because the first insertion has moved the name one place on.
    int end = LastPiece();
    if (end < 0) return;
    int begin = end;
    while (begin >= 2 && out_[begin - 1] == QLatin1String(".")) begin -= 2;
    out_.insert(begin, QStringLiteral("lower("));
    out_.insert(end + 2, QStringLiteral(")"));
  }

  void Translate() {
    struct TLevel {
      QString close;                // what the matching ')' becomes
      bool aliasIfMissing = false;  // a table made of a list, which needs a name
      bool referenced = false;      // the column list of a REFERENCES clause
    };
    // One level for each open bracket, so a ')' gets the text its '(' asked for. tokens_ does not
    // change during this loop, which keeps the stored places (table_name_at_, insert_list_at_ and
    // skip_) valid.
    std::vector<TLevel> levels;
    bool elementReferences = false;
    for (int i = 0; i < static_cast<int>(tokens_.size()); ++i) {
      const TToken& t = tokens_[i];
      switch (t.kind) {
        case TToken::Quoted: {
          const QString inner = Unquote(t.text);
          // In CREATE TABLE a quoted name is kept as typed, unless it belongs to a REFERENCES
          // clause, where the table and its columns are looked up among the known names.
          if (i == table_name_at_ ||
              (create_table_ && !in_references_ && Upper(PreviousText(i)) != QLatin1String("REFERENCES"))) {
            out_ << t.text;
            break;
          }
          const QString spelling = NameOf(inner);
          const QString name = spelling.isEmpty() ? inner : spelling;
          if (IsAttached(inner, i)) {
            out_ << Attached(inner);
          } else {
            out_ << Quote(name);
            NoteTable(name, i);
          }
          last_word_ = inner;
          break;
        }
        case TToken::Word: {
          const QString upper = Upper(t.text);
          // Besides a plain UPDATE this also covers the SET of an upsert, since INSERT INTO has
          // named the written table by then. Only words outside all brackets open or end the
          // assignments, so a FROM in a subquery does not end them.
          if (upper == QLatin1String("SET") && result_.writtenTable.size() > 0 && levels.empty())
            updating_ = true;
          if (levels.empty() && (upper == QLatin1String("WHERE") || upper == QLatin1String("FROM") ||
                                 upper == QLatin1String("RETURNING")))
            updating_ = false;
          Word(i, elementReferences);
          last_word_ = t.text;
          break;
        }
        case TToken::Punct:
          if (t.text == QLatin1String("(") && insert_depth_ > 0) ++insert_depth_;
          // This test comes after the one above: in the other order the list's own bracket would
          // count twice, and insert_depth_ would be 2 where NoteTable looks for 1.
          if (t.text == QLatin1String("(") && i == insert_list_at_) insert_depth_ = 1;
          if (t.text == QLatin1String(")") && insert_depth_ > 0) --insert_depth_;
          if (t.text == QLatin1String("(")) {
            // In REFERENCES parent (id) the word two places before the bracket is REFERENCES, so
            // id is looked up as an existing column instead of being quoted as typed.
            const int previous = Previous(i);
            const bool referenced = previous >= 0 && Previous(previous) >= 0 &&
                                    Upper(tokens_[Previous(previous)].text) == QLatin1String("REFERENCES");
            // The pending texts belong to the bracket right after the function name that set them.
            // They move to this level and are cleared at once, so that brackets nested in the
            // argument do not inherit them.
            levels.push_back({pending_close_, json_alias_after_, referenced});
            in_references_ = referenced;
            pending_close_.clear();
            json_alias_after_ = false;
            out_ << t.text << pending_open_;
            pending_open_.clear();
          } else if (t.text == QLatin1String(")")) {
            const TLevel level = levels.empty() ? TLevel{} : levels.back();
            if (!levels.empty()) levels.pop_back();
            in_references_ = false;
            // With the level already removed, an empty stack means the table's own list closes
            // here; its last element has no comma to end it.
            if (create_table_ && levels.empty()) CloseElement(elementReferences);
            out_ << (level.close.isEmpty() ? QStringLiteral(")") : level.close);
            if (level.aliasIfMissing) {
              // A word that is not a keyword is an alias given without AS, as in json_each(?) ids.
              // A WHERE, a comma or the end of the statement means there is none, and nv_json is
              // added.
              const int j = Next(i);
              const bool named = j >= 0 && tokens_[j].kind == TToken::Word &&
                                 (Upper(tokens_[j].text) == QLatin1String("AS") ||
                                  !Keywords().contains(Upper(tokens_[j].text)));
              if (!named) out_ << QStringLiteral(" AS nv_json");
            }
          } else if (t.text == QLatin1String(",") && create_table_ && levels.size() == 1) {
            // Only commas directly in the table's list end an element; the one in NUMERIC(10, 2)
            // lies a level deeper.
            CloseElement(elementReferences);
            out_ << t.text;
          } else if (t.text == QLatin1String("==")) {
            out_ << QStringLiteral("=");
          } else {
            out_ << t.text;
          }
          break;
        default:
          out_ << t.text;
          break;
      }
    }
  }

  // A column or constraint of CREATE TABLE ends: a foreign key in it may be deferred.
  void CloseElement(bool& references) {
    // The clause belongs before the comma or bracket that ends the element, so Translate calls
    // this ahead of writing either. The key is still checked with each statement until a
    // transaction defers it. Clearing the flag keeps the clause off the next element.
    if (references) out_ << QStringLiteral(" DEFERRABLE INITIALLY IMMEDIATE");
    references = false;
  }

  QString PreviousText(int i) const {
    const int j = Previous(i);
    return j >= 0 ? tokens_[j].text : QString();
  }

  int Previous(int i) const {
    for (int j = i - 1; j >= 0; --j)
      if (tokens_[j].kind != TToken::Space && tokens_[j].kind != TToken::Comment) return j;
    return -1;
  }

  bool IsAttached(const QString& word, int i) const {
    // The dot tells an attached database from a column or table of the same name.
    return names_.attached.contains(word.toCaseFolded()) && NextIs(i, ".");
  }

  QString Attached(const QString& word) {
    // This applies also where the attached database is only read: INSERT INTO t SELECT x FROM
    // other.u is refused when other is attached.
    if (writes_) Refuse(QStringLiteral("The database attached as '%1' is read-only.").arg(word), sql_);
    return Quote(names_.attached.value(word.toCaseFolded()));
  }

  // A word is handled by the first test that fits, so their order matters. The new table's name
  // comes first, even if it is spelled like a keyword, and keywords come before calls, so that IN
  // ( or VALUES ( is not taken for a function. The lookup among the known names comes near the
  // end.
  void Word(int i, bool& elementReferences) {
    const QString& word = tokens_[i].text;
    const QString upper = Upper(word);
    const int previous = Previous(i);
    const QString before = previous >= 0 ? Upper(tokens_[previous].text) : QString();
    const bool call = NextIs(i, "(");

    if (i == table_name_at_) {
      out_ << Quote(word);
      return;
    }
    // The identity column written for INTEGER PRIMARY KEY numbers the rows already.
    if (upper == QLatin1String("AUTOINCREMENT")) return;
    if (upper == QLatin1String("COLLATE")) {
      const int j = Next(i);
      if (j >= 0 && (Upper(tokens_[j].text) == QLatin1String("NOCASE") ||
                     Upper(tokens_[j].text) == QLatin1String("NVNOCASE"))) {
        FoldLastName();
        // The collation's name is still to come in the loop; this drops it there.
        skip_ = j;
        return;
      }
    }
    if (i == skip_) return;
    if (upper == QLatin1String("REFERENCES")) elementReferences = true;
    if (upper == QLatin1String("RESTRICT") && before == QLatin1String("DELETE")) {
      // Unlike RESTRICT, NO ACTION lets the check wait until the end of the transaction when the
      // constraint is deferred.
      out_ << QStringLiteral("NO ACTION");
      return;
    }
    if (upper == QLatin1String("LIKE")) {
      // PostgreSQL's LIKE tells capitals from small letters, which the embedded engine's LIKE by
      // default does not for plain Latin letters.
      out_ << QStringLiteral("ILIKE");
      return;
    }
    if (upper == QLatin1String("IS")) {
      int j = Next(i);
      const QString next = j >= 0 ? Upper(tokens_[j].text) : QString();
      const QString after = j >= 0 && Next(j) >= 0 ? Upper(tokens_[Next(j)].text) : QString();
      static const QSet<QString> plain{QStringLiteral("NULL"), QStringLiteral("TRUE"),
                                       QStringLiteral("FALSE"), QStringLiteral("DISTINCT"),
                                       QStringLiteral("UNKNOWN")};
      // The embedded engine's IS compares any two values and takes two NULLs as equal. So a IS ?
      // becomes a IS NOT DISTINCT FROM ?, and a IS NOT ? becomes a IS DISTINCT FROM ? with its NOT
      // dropped through skip_. IS NULL and IS NOT NULL mean the same on both sides and stay.
      if (plain.contains(next) || (next == QLatin1String("NOT") && plain.contains(after))) {
        out_ << word;
      } else if (next == QLatin1String("NOT")) {
        out_ << QStringLiteral("IS DISTINCT FROM");
        skip_ = j;
      } else {
        out_ << QStringLiteral("IS NOT DISTINCT FROM");
      }
      return;
    }
    // Column types in CREATE TABLE and after AS in CAST; of those followed by a
    // bracket only the sized ones (date(x) is a function).
    static const QSet<QString> sized{QStringLiteral("VARCHAR"), QStringLiteral("CHAR"),
                                     QStringLiteral("NUMERIC"), QStringLiteral("DECIMAL")};
    // Elsewhere such a word is looked up as a name, so a column called Date in the list of a
    // SELECT is not turned into a type.
    if (Types().contains(upper) && (!call || sized.contains(upper)) &&
        (create_table_ || before == QLatin1String("AS"))) {
      // id INTEGER PRIMARY KEY comes out as "id" INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY
      // KEY: the server numbers a row inserted without an id but still accepts a given one.
      // PRIMARY KEY follows by itself as the next words.
      if ((upper == QLatin1String("INTEGER") || upper == QLatin1String("INT")) && create_table_ &&
          NextIs(i, "PRIMARY") && NextIs(Next(i), "KEY")) {
        out_ << QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY");
        return;
      }
      // The replacement contains PRECISION already, so the statement's own is dropped.
      if (upper == QLatin1String("DOUBLE") && NextIs(i, "PRECISION")) skip_ = Next(i);
      out_ << Types().value(upper);
      return;
    }
    if (Keywords().contains(upper)) {
      out_ << word;
      return;
    }
    // A referenced table and an INSERT's target may also stand before a bracket, and both are
    // names. The REFERENCES test is needed besides the table list, as a table that refers to
    // itself may not be in that list yet.
    if (call && before != QLatin1String("REFERENCES") && !names_.tables.contains(word.toCaseFolded())) {
      Call(i, upper);
      return;
    }
    if (IsAttached(word, i)) {
      out_ << Attached(word);
      return;
    }
    // The names a CREATE TABLE makes keep their spelling; the table and columns
    // it refers to are spelled as the server knows them.
    if (create_table_ && before != QLatin1String("REFERENCES") && !in_references_) {
      out_ << Quote(word);
      return;
    }
    const QString spelling = NameOf(word);
    if (!spelling.isEmpty()) {
      out_ << Quote(spelling);
      NoteTable(spelling, i);
      return;
    }
    // A new index's name keeps its capitals only when quoted. In other statements an unknown word
    // goes out as typed, and the server folds it to lower case.
    out_ << (create_index_ ? Quote(word) : word);
  }

  void Call(int i, const QString& upper) {
    if (upper == QLatin1String("DATE")) {
      // date(x) -> the date as "yyyy-MM-dd" text, as the embedded engine gives it
      out_ << QStringLiteral("CAST");
      // Translate puts these around the argument: date(x) becomes CAST(CAST(x AS date) AS text).
      // The closing text replaces the call's own ')' and so ends with one itself.
      pending_open_ = QStringLiteral("CAST(");
      pending_close_ = QStringLiteral(" AS date) AS text)");
      return;
    }
    if (upper == QLatin1String("JSON_EACH")) {
      // A table of the numbers of a JSON list, its column named as the
      // statement spells "value".
      QString value = NameOf(QStringLiteral("value"));
      value = value.isEmpty() ? QStringLiteral("value") : Quote(value);
      // json_each(?) becomes (SELECT CAST(nv_j.v AS bigint) AS value FROM
      // json_array_elements_text(CAST(? AS json)) AS nv_j(v)). A list element that is not a whole
      // number, such as 1.5, makes the cast fail on the server.
      out_ << QStringLiteral("(SELECT CAST(nv_j.v AS bigint) AS ") + value +
                  QStringLiteral(" FROM json_array_elements_text");
      pending_open_ = QStringLiteral("CAST(");
      pending_close_ = QStringLiteral(" AS json)) AS nv_j(v))");
      json_alias_after_ = true;
      return;
    }
    out_ << Functions().value(upper, tokens_[i].text);
  }

  const QString& sql_;
  const TServerNames& names_;
  std::vector<TToken> tokens_;
  QHash<QString, QString> aliases_;
  QStringList out_;
  TServerStatement result_;
  QString last_word_;        // the word or name before the one being translated
  int insert_list_at_ = -1;  // the bracket of an INSERT's column list
  int insert_depth_ = 0;     // 1 inside that list
  bool updating_ = false;    // in the SET of an UPDATE
  QString pending_open_;
  QString pending_close_;
  bool in_references_ = false;
  bool ddl_ = false;
  bool writes_ = false;
  bool create_table_ = false;
  bool create_index_ = false;
  bool json_alias_after_ = false;
  int table_name_at_ = -1;
  // One place is enough, as the token to drop is the next one after the word that sets it, blanks
  // and comments aside.
  int skip_ = -1;
};

}  // namespace

TServerStatement TranslateForServer(const QString& sql, const TServerNames& names) {
  // Parameters stay as written in the result; turning them into $1, $2 and so on is left to
  // NumberedPlaceholders.
  return TTranslator(sql, names).Run();
}

QString NumberedPlaceholders(const QString& sql, int* count) {
  QString out;
  int n = 0;
  // Parameters marked by ? and by name count alike, and a name used twice gets two numbers: a = :x
  // OR b = :x becomes a = $1 OR b = $2, so each occurrence needs its own value. A ? inside a
  // string, comment or quoted name is left alone, as the lexer makes it part of that token.
  for (const TToken& t : Lex(sql)) out += t.kind == TToken::Param ? QStringLiteral("$%1").arg(++n) : t.text;
  if (count) *count = n;
  return out;
}

}  // namespace nv
