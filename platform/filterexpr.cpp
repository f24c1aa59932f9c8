/*
 * Turns a filter text into a WHERE condition with bound values, for SQLite or for the PostgreSQL
 * server. Tokenize cuts the text into tokens, Parser builds a tree of Nodes from them, and
 * SqlWriter walks the tree and writes the SQL. Parsing knows no columns, so an unknown field or a
 * value that does not fit its field is found later, in ToSql. Values from the text go into the
 * parameter list and the SQL holds just their placeholders. Each step reports a problem by
 * throwing through SyntaxError, so a caller gets a whole condition or none.
 */
#include "platform/filterexpr.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTime>
#include <charconv>
#include <map>
#include <vector>

#include "platform/dberror.h"

namespace nv {

namespace {

// Nesting of parentheses and NOT. SQLite's parser overflows its stack at about
// 30 levels of alternating AND/OR brackets and 46 NOTs; the translation adds
// brackets of its own (a balanced tree over long chains), so stay well below.
const int kMaxDepth = 20;
// The same for the translated statement, whose chains are balanced trees of
// brackets: nesting plus the depth of those trees.
const int kMaxSqlDepth = 26;
// Three equalities on one field stay separate comparisons; the fourth turns them into a list.
const int kListThreshold = 4;  // equalities on one field that become one bound list
// Conditions that do not become a bound list. SQLite prepares a statement in
// time that grows with the square of its terms and cannot be interrupted while
// it does: 4000 conditions take about 0.15 s, 20000 about 4 s.
const int kMaxConditions = 4000;

// MakeEngineError also records the error, so the text is available from LastEngineError
// afterwards. Being noreturn, it can end a function that has to return a value.
[[noreturn]] void SyntaxError(const QString& reason) {
  throw MakeEngineError(ecFilterSyntax, QStringLiteral("Filter expression is incorrect: %1").arg(reason));
}

enum class TokKind { End, Name, String, Number, Op, LParen, RParen };

struct Token {
  TokKind kind = TokKind::End;
  QString text;
  int pos = 0;
  // Set for names in brackets or double quotes, which IsKeyword then refuses: [AND] is a field
  // called AND, while a bare AND joins conditions.
  bool quotedName = false;
};

// Splits the text from left to right, without regard to grammar. Each token keeps its zero-based
// start, to which the messages add one.
std::vector<Token> Tokenize(const QString& s) {
  std::vector<Token> tokens;
  int i = 0;
  const int n = static_cast<int>(s.size());
  while (i < n) {
    const QChar c = s[i];
    if (c.isSpace()) {
      ++i;
      continue;
    }
    Token t;
    t.pos = i;
    if (c == QLatin1Char('\'')) {
      QString value;
      ++i;
      bool closed = false;
      while (i < n) {
        if (s[i] == QLatin1Char('\'')) {
          // A doubled quote stands for one quote inside the value: 'it''s' becomes it's. It must
          // be tested before the quote is taken as the end.
          if (i + 1 < n && s[i + 1] == QLatin1Char('\'')) {
            value += QLatin1Char('\'');
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value += s[i++];
      }
      if (!closed) SyntaxError(QStringLiteral("a text value is not closed by a quote"));
      t.kind = TokKind::String;
      t.text = value;
    } else if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
      const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"');
      // The first closing sign ends the name, since there is no escape for it inside. [unit price]
      // gives the name with its space.
      const int end = static_cast<int>(s.indexOf(close, i + 1));
      if (end < 0) SyntaxError(QStringLiteral("a field name is not closed"));
      t.kind = TokKind::Name;
      t.text = s.mid(i + 1, end - i - 1);
      t.quotedName = true;
      i = end + 1;
    } else if (c.isDigit() || ((c == QLatin1Char('-') || c == QLatin1Char('+')) && i + 1 < n &&
                               (s[i + 1].isDigit() || s[i + 1] == QLatin1Char('.')))) {
      // The scan is loose on purpose of the later conversion: 1,5 and an unquoted 31.12.2024 are
      // each one token, and the field's kind decides in ValueFor whether the text fits. A sign
      // belongs to the number when a digit or a point follows it.
      int j = i + 1;
      while (j < n && (s[j].isDigit() || s[j] == QLatin1Char('.') || s[j] == QLatin1Char(','))) ++j;
      if (j < n && (s[j] == QLatin1Char('e') || s[j] == QLatin1Char('E'))) {
        int k = j + 1;
        if (k < n && (s[k] == QLatin1Char('+') || s[k] == QLatin1Char('-'))) ++k;
        // Takes the exponent only when a digit follows, so 2e5 is one number, while 2e is the
        // number 2 followed by the name e.
        if (k < n && s[k].isDigit()) {
          while (k < n && s[k].isDigit()) ++k;
          j = k;
        }
      }
      t.kind = TokKind::Number;
      t.text = s.mid(i, j - i);
      i = j;
    } else if (c.isLetter() || c == QLatin1Char('_')) {
      int j = i + 1;
      while (j < n && (s[j].isLetterOrNumber() || s[j] == QLatin1Char('_'))) ++j;
      t.kind = TokKind::Name;
      t.text = s.mid(i, j - i);
      i = j;
    } else if (c == QLatin1Char('(')) {
      t.kind = TokKind::LParen;
      ++i;
    } else if (c == QLatin1Char(')')) {
      t.kind = TokKind::RParen;
      ++i;
    } else if (c == QLatin1Char('=') || c == QLatin1Char('<') || c == QLatin1Char('>') ||
               c == QLatin1Char('!')) {
      QString op(c);
      if (i + 1 < n) {
        const QChar d = s[i + 1];
        if ((c == QLatin1Char('<') && (d == QLatin1Char('>') || d == QLatin1Char('='))) ||
            ((c == QLatin1Char('>') || c == QLatin1Char('!')) && d == QLatin1Char('=')))
          op += d;
      }
      if (op == QLatin1String("!")) SyntaxError(QStringLiteral("unexpected '!'"));
      // Advances by what was read before the spelling changes; after this the parser and the
      // writer meet unequal in the single form <>.
      i += static_cast<int>(op.size());
      if (op == QLatin1String("!=")) op = QStringLiteral("<>");
      t.kind = TokKind::Op;
      t.text = op;
    } else {
      SyntaxError(QStringLiteral("unexpected character '%1' at position %2").arg(c).arg(i + 1));
    }
    tokens.push_back(t);
  }
  // The End token lets Peek read at the end of the text without a bounds check.
  tokens.push_back(Token{TokKind::End, QString(), n, false});
  return tokens;
}

bool IsKeyword(const Token& t, const char* word) {
  return t.kind == TokKind::Name && !t.quotedName &&
         t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

}  // namespace

// One part of the parsed filter. Or and And nodes have two or more children, a Not has one and a
// Compare has none; the fields below count for a Compare.
struct TFilterExpression::Node {
  enum Kind { Or, And, Not, Compare } kind = Compare;
  std::vector<std::unique_ptr<Node>> children;
  // Compare: field op value; value kinds below
  QString field;
  // One of =, <>, <, >, <= and >=, written as if the field stood on the left.
  QString op;
  enum ValueKind { Text, Number, Boolean, Null } valueKind = Text;
  // The text as typed, without quotes; True and False are held as 1 and 0, and Null leaves it
  // empty.
  QString value;
};

using Node = TFilterExpression::Node;

namespace {

// A recursive descent parser with one method for each level of binding: OR is weakest, then AND,
// then NOT and brackets, then a single comparison. Thus a = 1 OR b = 2 AND c = 3 becomes an Or of
// a and an And of b and c.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  std::unique_ptr<Node> ParseAll() {
    auto node = ParseOr(0);
    // Text left over after a full expression is an error: in "a = 1 b = 2" the second name is
    // reported at position 7.
    if (Peek().kind != TokKind::End)
      SyntaxError(QStringLiteral("unexpected text at position %1").arg(Peek().pos + 1));
    return node;
  }

 private:
  const Token& Peek() const { return tokens_[pos_]; }
  // Callers look at the token first, except ParseOperand, which throws when it takes End. So pos_
  // does not run past the last token and on to another read.
  Token Take() { return tokens_[pos_++]; }

  std::unique_ptr<Node> ParseOr(int depth) {
    auto first = ParseAnd(depth);
    // A single operand is returned as it is. A chain becomes one flat node with all its operands,
    // which lets WriteList see the equalities of one field together.
    if (!IsKeyword(Peek(), "OR")) return first;
    auto node = std::make_unique<Node>();
    node->kind = Node::Or;
    node->children.push_back(std::move(first));
    while (IsKeyword(Peek(), "OR")) {
      Take();
      node->children.push_back(ParseAnd(depth));
    }
    return node;
  }

  std::unique_ptr<Node> ParseAnd(int depth) {
    auto first = ParseFactor(depth);
    if (!IsKeyword(Peek(), "AND")) return first;
    auto node = std::make_unique<Node>();
    node->kind = Node::And;
    node->children.push_back(std::move(first));
    while (IsKeyword(Peek(), "AND")) {
      Take();
      node->children.push_back(ParseFactor(depth));
    }
    return node;
  }

  // NOT takes just the next factor, so NOT a = 1 AND b = 2 negates the first condition alone. The
  // depth grows with brackets and NOTs but not with the length of a chain.
  std::unique_ptr<Node> ParseFactor(int depth) {
    // The outermost factor has depth 0, so 20 nested brackets pass and the 21st is refused. This
    // also bounds the parser's own recursion.
    if (depth > kMaxDepth) SyntaxError(QStringLiteral("the expression is nested too deeply"));
    if (IsKeyword(Peek(), "NOT")) {
      Take();
      auto node = std::make_unique<Node>();
      node->kind = Node::Not;
      node->children.push_back(ParseFactor(depth + 1));
      return node;
    }
    if (Peek().kind == TokKind::LParen) {
      Take();
      auto inner = ParseOr(depth + 1);
      if (Peek().kind != TokKind::RParen) SyntaxError(QStringLiteral("a ')' is missing"));
      Take();
      // Brackets leave no node behind; the shape of the tree holds the grouping.
      return inner;
    }
    return ParseComparison();
  }

  // An operand: a field (name) or a value.
  struct Operand {
    bool isField = false;
    QString text;
    Node::ValueKind kind = Node::Text;
  };

  Operand ParseOperand() {
    const Token t = Take();
    Operand o;
    switch (t.kind) {
      case TokKind::String:
        o.text = t.text;
        o.kind = Node::Text;
        return o;
      case TokKind::Number:
        o.text = t.text;
        o.kind = Node::Number;
        return o;
      case TokKind::Name:
        // True, False and Null are values here unless they are quoted as names, so a field of such
        // a name needs brackets.
        if (IsKeyword(t, "TRUE") || IsKeyword(t, "FALSE")) {
          o.kind = Node::Boolean;
          o.text = IsKeyword(t, "TRUE") ? QStringLiteral("1") : QStringLiteral("0");
          return o;
        }
        if (IsKeyword(t, "NULL")) {
          o.kind = Node::Null;
          return o;
        }
        // Catches a missing operand such as "a = AND b = 1", which would otherwise take AND for a
        // field.
        if (IsKeyword(t, "AND") || IsKeyword(t, "OR") || IsKeyword(t, "NOT") || IsKeyword(t, "IS"))
          SyntaxError(QStringLiteral("a field name or a value is missing at position %1").arg(t.pos + 1));
        o.isField = true;
        o.text = t.text;
        return o;
      default:
        SyntaxError(QStringLiteral("a field name or a value is missing at position %1").arg(t.pos + 1));
    }
  }

  std::unique_ptr<Node> ParseComparison() {
    Operand left = ParseOperand();
    auto node = std::make_unique<Node>();
    node->kind = Node::Compare;
    if (IsKeyword(Peek(), "IS")) {
      Take();
      bool negated = false;
      if (IsKeyword(Peek(), "NOT")) {
        Take();
        negated = true;
      }
      if (!IsKeyword(Peek(), "NULL")) SyntaxError(QStringLiteral("IS must be followed by NULL"));
      Take();
      if (!left.isField) SyntaxError(QStringLiteral("IS NULL needs a field"));
      node->field = left.text;
      // IS NULL and IS NOT NULL are stored like = NULL and <> NULL, so the writer has one case for
      // both forms.
      node->op = negated ? QStringLiteral("<>") : QStringLiteral("=");
      node->valueKind = Node::Null;
      return node;
    }
    if (Peek().kind != TokKind::Op)
      SyntaxError(QStringLiteral("a comparison operator is missing at position %1").arg(Peek().pos + 1));
    QString op = Take().text;
    Operand right = ParseOperand();
    // Refuses two fields as well as two values; the writer needs one column to give the value its
    // kind.
    if (left.isField == right.isField)
      SyntaxError(QStringLiteral("a condition compares one field with one value"));
    if (!left.isField) {
      // Puts the field on the left and mirrors the operator, so 5 < a becomes a > 5. Equal and
      // unequal read the same both ways.
      std::swap(left, right);
      if (op == QLatin1String("<"))
        op = QStringLiteral(">");
      else if (op == QLatin1String(">"))
        op = QStringLiteral("<");
      else if (op == QLatin1String("<="))
        op = QStringLiteral(">=");
      else if (op == QLatin1String(">="))
        op = QStringLiteral("<=");
    }
    node->field = left.text;
    node->op = op;
    node->valueKind = right.kind;
    node->value = right.text;
    // An order comparison with NULL is true for no row in SQL, so it is refused rather than giving
    // an empty result.
    if (node->valueKind == Node::Null && op != QLatin1String("=") && op != QLatin1String("<>"))
      SyntaxError(QStringLiteral("NULL can only be compared with = or <>"));
    return node;
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
};

bool ParseDouble(QString text, double* out) {
  text = text.trimmed();
  text.replace(QLatin1Char(','), QLatin1Char('.'));
  if (text.startsWith(QLatin1Char('+'))) text.remove(0, 1);
  const QByteArray b = text.toLatin1();
  if (b.isEmpty()) return false;
  const char* end = b.constData() + b.size();
  auto r = std::from_chars(b.constData(), end, *out);
  return r.ec == std::errc() && r.ptr == end;
}

// The whole text must be an integer in the range of 64 bits: 1.0 and a number too large both fail,
// and *out is left untouched.
bool ParseInteger(QString text, qlonglong* out) {
  text = text.trimmed();
  if (text.startsWith(QLatin1Char('+'))) text.remove(0, 1);
  const QByteArray b = text.toLatin1();
  if (b.isEmpty()) return false;
  const char* end = b.constData() + b.size();
  long long v = 0;
  auto r = std::from_chars(b.constData(), end, v);
  if (r.ec != std::errc() || r.ptr != end) return false;
  *out = v;
  return true;
}

// Tries the ISO form, then the short format of the default locale, then fixed forms. The order
// settles ambiguous dates: 03/04/2024 is read as the locale reads it, and where the locale's
// format does not fit, the fixed list takes it as the 4th of March.
QDate ParseDate(const QString& text) {
  const QString t = text.trimmed();
  // The ISO parse accepts text after the date; a value is a date and nothing more.
  static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  QDate d = iso.match(t).hasMatch() ? QDate::fromString(t, Qt::ISODate) : QDate();
  if (d.isValid()) return d;
  const QLocale locale;
  QString format = locale.dateFormat(QLocale::ShortFormat);
  d = locale.toDate(t, format);
  if (d.isValid()) return d;
  if (!format.contains(QLatin1String("yyyy"))) {
    // A locale format with a two-digit year would not take 2024, so it is tried again with four
    // digits.
    format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    d = locale.toDate(t, format);
    if (d.isValid()) return d;
  }
  for (const char* f : {"dd.MM.yyyy", "d.M.yyyy", "MM/dd/yyyy", "M/d/yyyy"}) {
    d = QDate::fromString(t, QLatin1String(f));
    if (d.isValid()) return d;
  }
  return {};
}

QTime ParseTime(const QString& text) {
  const QString t = text.trimmed();
  for (const char* f : {"HH:mm:ss", "H:mm:ss", "HH:mm", "H:mm"}) {
    QTime time = QTime::fromString(t, QLatin1String(f));
    if (time.isValid()) return time;
  }
  // The result is an invalid time when the locale cannot read the text either.
  return QLocale().toTime(t, QLocale::ShortFormat);
}

}  // namespace

// Brings typed text into the form in which the field's kind is stored; an invalid QVariant means
// that it does not fit. Dates and times become ISO text of fixed width, whose alphabetical order
// is also the order in time.
QVariant ConvertForField(const QString& text, TFieldType type) {
  switch (type) {
    case TFieldType::SmallInt:
    case TFieldType::Integer:
    case TFieldType::AutoInc: {
      qlonglong v = 0;
      if (ParseInteger(text, &v)) return v;
      return {};
    }
    case TFieldType::Float: {
      double v = 0;
      if (ParseDouble(text, &v)) return v;
      return {};
    }
    case TFieldType::Boolean: {
      const QString t = text.trimmed();
      // Booleans become the integers 1 and 0; words other than true and false are refused.
      if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1")) return 1;
      if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0")) return 0;
      return {};
    }
    case TFieldType::Date: {
      const QDate d = ParseDate(text);
      return d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant();
    }
    case TFieldType::Time: {
      const QTime t = ParseTime(text);
      return t.isValid() ? QVariant(t.toString(QStringLiteral("HH:mm:ss"))) : QVariant();
    }
    case TFieldType::DateTime: {
      QDateTime dt = QDateTime::fromString(text.trimmed(), Qt::ISODate);
      if (!dt.isValid()) dt = QLocale().toDateTime(text.trimmed(), QLocale::ShortFormat);
      if (!dt.isValid()) {
        // A date alone means midnight, so 31.12.2024 becomes 2024-12-31T00:00:00.
        const QDate d = ParseDate(text);
        if (d.isValid()) dt = QDateTime(d, QTime(0, 0));
      }
      return dt.isValid() ? QVariant(dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))) : QVariant();
    }
    default:
      // Texts, memos, blobs and unknown kinds keep the text as typed, outer spaces included.
      return text;
  }
}

namespace {

// Writes the SQL of one tree and gathers its parameters. Placeholder numbers, the condition count
// and the depth run through the whole walk, so each statement needs a writer of its own. The
// column lookup is held by reference and must outlive the writer.
class SqlWriter {
 public:
  SqlWriter(const std::function<const TFilterColumn*(const QString&)>& columnOf, TFilterOptions options,
            bool server)
      : column_of_(columnOf), options_(options), server_(server) {}

  // Wraps each comparison, NOT and joined chain in its own brackets, so parts can be combined
  // without thought for SQL precedence.
  QString Write(const Node& node) {
    switch (node.kind) {
      case Node::Or:
        return WriteList(node, QStringLiteral(" OR "), true);
      case Node::And:
        return WriteList(node, QStringLiteral(" AND "), false);
      case Node::Not: {
        const TNest nest(*this, 1);
        return QStringLiteral("(NOT ") + Write(*node.children[0]) + QLatin1Char(')');
      }
      case Node::Compare:
        // Members of a bound list do not come through here, so a list of any length leaves the
        // count alone. The 4001st condition throws.
        if (++conditions == kMaxConditions + 1)
          SyntaxError(QStringLiteral("the filter has more than %1 conditions that are not equalities "
                                     "of one field; join such equalities with OR into a list")
                          .arg(kMaxConditions));
        return WriteCompare(node);
    }
    return {};
  }

  QVariantList params;
  int conditions = 0;

 private:
  // Brackets and NOTs of the statement around the part being written; refused
  // before SQLite's parser would run out of stack.
  struct TNest {
    SqlWriter& writer;
    int by;
    TNest(SqlWriter& w, int levels) : writer(w), by(levels) {
      // If the constructor throws, its destructor does not run and depth_ stays raised; that does
      // no harm, as the exception also ends the use of the writer.
      writer.depth_ += by;
      if (writer.depth_ > kMaxSqlDepth) SyntaxError(QStringLiteral("the expression is nested too deeply"));
    }
    ~TNest() { writer.depth_ -= by; }
  };
  int depth_ = 0;

  // A named placeholder for the next bound value (the data set binds by name).
  QString Bind(const QVariant& value) {
    // The number is the value's index in params: the first value is :nv_f0. Each call makes a new
    // placeholder, even for an equal value.
    params << value;
    return QStringLiteral(":nv_f%1").arg(params.size() - 1);
  }

  bool CaseInsensitive() const { return (options_ & foCaseInsensitive) != 0; }

  const TFilterColumn& ColumnOf(const QString& field) const {
    const TFilterColumn* column = column_of_(field);
    // This is where a misspelled field comes to light.
    if (!column) SyntaxError(QStringLiteral("the field '%1' is not in the table").arg(field));
    return *column;
  }

  // The bound value of a comparison for the field's kind.
  QVariant ValueFor(const Node& node, const TFilterColumn& column) const {
    // True and False fit Boolean, number and unknown columns as 1 and 0. Other kinds refuse them,
    // and the message turns the stored digit back into the word.
    if (node.valueKind == Node::Boolean) {
      if (column.type == TFieldType::Boolean || IsIntegerType(column.type) ||
          column.type == TFieldType::Float || column.type == TFieldType::Unknown)
        return node.value.toInt();
      SyntaxError(
          QStringLiteral("'%1' is not a value of the field '%2'")
              .arg(node.value == QLatin1String("1") ? QStringLiteral("True") : QStringLiteral("False"),
                   node.field));
    }
    if (column.type == TFieldType::Unknown) {
      // Without a declared kind the way the value was written decides: 5 is bound as an integer,
      // 1,5 as a double and '5' as text. A number that cannot be parsed falls back to its text.
      if (node.valueKind == Node::Number) {
        qlonglong i = 0;
        double d = 0;
        if (ParseInteger(node.value, &i)) return i;
        if (ParseDouble(node.value, &d)) return d;
      }
      return node.value;
    }
    if (IsStringType(column.type) || column.type == TFieldType::Blob) return node.value;
    const QVariant v = ConvertForField(node.value, column.type);
    if (!v.isValid())
      SyntaxError(QStringLiteral("'%1' is not a valid value for the field '%2'").arg(node.value, node.field));
    return v;
  }

  bool IsTextColumn(const TFilterColumn& c) const {
    return IsStringType(c.type) || c.type == TFieldType::Unknown;
  }

  bool IsPartial(const Node& node, const TFilterColumn& column) const {
    // A text value ending in * asks for a match of the beginning, for = and <> on text columns.
    // The number and order comparisons take the star literally or do not see it.
    return (options_ & foNoPartialCompare) == 0 && node.valueKind == Node::Text && IsTextColumn(column) &&
           (node.op == QLatin1String("=") || node.op == QLatin1String("<>")) &&
           node.value.endsWith(QLatin1Char('*'));
  }

  QString Folded(const QString& expr) const {
    // Both sides of a comparison must pass through here, or a folded text would be compared with
    // an unfolded one. nv_fold is not built into SQLite, so the connection has to provide it.
    if (!CaseInsensitive()) return expr;
    return server_ ? QStringLiteral("lower(") + AsText(expr) + QLatin1Char(')')
                   : QStringLiteral("nv_fold(") + expr + QLatin1Char(')');
  }

  // The server types a bound value by where it stands; text functions need it said.
  QString AsText(const QString& expr) const {
    return server_ ? QStringLiteral("CAST(") + expr + QStringLiteral(" AS text)") : expr;
  }

  QString WriteCompare(const Node& node) {
    const TFilterColumn& column = ColumnOf(node.field);
    const QString col = column.sql;
    const bool equal = node.op == QLatin1String("=");
    // Has to come first, because ValueFor has no case for Null.
    if (node.valueKind == Node::Null)
      return QLatin1Char('(') + col + (equal ? QStringLiteral(" IS NULL)") : QStringLiteral(" IS NOT NULL)"));
    if (IsPartial(node, column)) {
      const QString prefix = node.value.left(node.value.size() - 1);
      // For 'ab*' the prefix ab is bound twice, once for its length and once for the test. The
      // database measures the length itself, so it counts characters as substr does, where QString
      // counts UTF-16 units. A lone * leaves an empty prefix, which matches each value that is not
      // NULL.
      const QString length = Bind(prefix);
      const QString test = Folded(QStringLiteral("substr(") + AsText(col) + QStringLiteral(", 1, length(") +
                                  AsText(length) + QStringLiteral("))")) +
                           QStringLiteral(" = ") + Folded(AsText(Bind(prefix)));
      return equal ? QLatin1Char('(') + test + QLatin1Char(')')
                   : QStringLiteral("(") + col + QStringLiteral(" IS NULL OR NOT (") + test +
                         QStringLiteral("))");
    }
    // An empty text is a blank field, whatever the field's kind.
    if (node.valueKind == Node::Text && node.value.isEmpty() && (equal || node.op == QLatin1String("<>"))) {
      // A date or a number cannot hold an empty text, so blank means NULL there. A text column is
      // blank when it is NULL or ''.
      if (!IsTextColumn(column))
        return QLatin1Char('(') + col +
               (equal ? QStringLiteral(" IS NULL)") : QStringLiteral(" IS NOT NULL)"));
      if (equal)
        return QLatin1Char('(') + col + QStringLiteral(" IS NULL OR ") + col + QStringLiteral(" = '')");
      return QLatin1Char('(') + col + QStringLiteral(" IS NOT NULL AND ") + col + QStringLiteral(" <> '')");
    }
    const QVariant value = ValueFor(node, column);
    // Case folding is for texts alone: a number bound for a column of unknown kind is compared as
    // it is.
    const bool text = IsTextColumn(column) && value.typeId() == QMetaType::QString;
    const QString placeholder = Bind(value);
    const QString lhs = text ? Folded(col) : col;
    const QString rhs = text ? Folded(placeholder) : placeholder;
    // In SQL, NULL <> 5 is not true, so without the first test the rows with a blank field would
    // be missing from the result.
    if (node.op == QLatin1String("<>"))
      return QLatin1Char('(') + col + QStringLiteral(" IS NULL OR ") + lhs + QStringLiteral(" <> ") + rhs +
             QLatin1Char(')');
    return QLatin1Char('(') + lhs + QLatin1Char(' ') + node.op + QLatin1Char(' ') + rhs + QLatin1Char(')');
  }

  // An equality that can join a bound list: field = value, not partial, not blank.
  bool IsListable(const Node& node) const {
    // Leaves out the equalities that WriteCompare turns into something other than a plain
    // comparison, as a list of values could not express them.
    if (node.kind != Node::Compare || node.op != QLatin1String("=") || node.valueKind == Node::Null)
      return false;
    const TFilterColumn* column = column_of_(node.field);
    // An unknown field is not listed either; Write then reaches ColumnOf, which reports it.
    if (!column || IsPartial(node, *column)) return false;
    return !(node.valueKind == Node::Text && node.value.isEmpty());
  }

  // Writes the children of an Or or And node. In an Or, four or more equalities on one field
  // become one IN list, since a long chain would be slow to prepare and count against the
  // condition limit.
  QString WriteList(const Node& node, const QString& joiner, bool isOr) {
    // Which children join a bound list: a large group of equalities of one field.
    std::map<QString, std::vector<const Node*>> groups;
    // Gives the group of a child that goes into a list, else nullptr. It relies on the groups
    // being filled first. The folded name puts different spellings of one field together.
    const auto bigGroupOf = [&](const Node& child) -> const std::vector<const Node*>* {
      if (!isOr || !IsListable(child)) return nullptr;
      const auto& group = groups[child.field.toCaseFolded()];
      return group.size() >= static_cast<size_t>(kListThreshold) ? &group : nullptr;
    };
    if (isOr)
      for (const auto& child : node.children)
        if (IsListable(*child)) groups[child->field.toCaseFolded()].push_back(child.get());
    std::size_t count = 0;
    for (const auto& child : node.children) {
      const auto* group = bigGroupOf(*child);
      // A list counts once, through its first member, just as it is written once below.
      if (!group || group->front() == child.get()) ++count;
    }
    // The balanced tree puts its parts this many brackets deeper.
    int levels = 0;
    while ((std::size_t{1} << levels) < count) ++levels;
    // Five parts need three levels, as 4 is too few and 8 is enough. The depth is claimed before
    // the children are written, so that their own nesting is added to it.
    const TNest nest(*this, levels);
    std::vector<QString> parts;
    for (const auto& child : node.children) {
      if (const auto* group = bigGroupOf(*child)) {
        // The list takes the place of its first member and the others are skipped, which is sound
        // because the order of OR operands does not change the result.
        if (group->front() == child.get()) parts.push_back(WriteInList(*group));
        continue;
      }
      parts.push_back(Write(*child));
    }
    return Balanced(parts, 0, parts.size(), joiner);
  }

  // Packs the values into one JSON array bound as a single text: a = 1, 2, 3 and 4 bind [1,2,3,4]
  // to one placeholder. The statement thus stays the same size however many values there are.
  QString WriteInList(const std::vector<const Node*>& group) {
    const TFilterColumn& column = ColumnOf(group.front()->field);
    QJsonArray values;
    bool text = false;
    for (const Node* n : group) {
      // Each value is still checked against the column's kind, so one bad item refuses the whole
      // filter.
      const QVariant v = ValueFor(*n, column);
      if (v.typeId() == QMetaType::QString) {
        values.append(v.toString());
        text = true;
      } else if (v.typeId() == QMetaType::Double) {
        values.append(v.toDouble());
      } else {
        values.append(v.toLongLong());
      }
    }
    const QString list = Bind(QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact)));
    const bool fold = text && IsTextColumn(column) && CaseInsensitive();
    if (server_) {
      // The list's items read as the column's kind.
      QString item = QStringLiteral("nv_j.v");
      if (fold)
        item = QStringLiteral("lower(nv_j.v)");
      else if (!text || !IsTextColumn(column))
        item = QStringLiteral("CAST(nv_j.v AS ") +
               (column.type == TFieldType::Date       ? QStringLiteral("date")
                : column.type == TFieldType::DateTime ? QStringLiteral("timestamp")
                : column.type == TFieldType::Time     ? QStringLiteral("time")
                : text                                ? QStringLiteral("text")
                                                      : QStringLiteral("numeric")) +
               QLatin1Char(')');
      return QLatin1Char('(') + (fold ? Folded(column.sql) : column.sql) + QStringLiteral(" IN (SELECT ") +
             item + QStringLiteral(" FROM json_array_elements_text(CAST(") + list +
             QStringLiteral(" AS json)) AS nv_j(v)))");
    }
    // json_each keeps numbers as numbers and texts as texts, so SQLite needs no cast here.
    return QLatin1Char('(') + (fold ? Folded(column.sql) : column.sql) + QStringLiteral(" IN (SELECT ") +
           (fold ? QStringLiteral("nv_fold(value)") : QStringLiteral("value")) +
           QStringLiteral(" FROM json_each(") + list + QStringLiteral(")))");
  }

  // Joins as a balanced tree, so that SQLite's expression depth grows with the
  // logarithm of the number of terms.
  static QString Balanced(const std::vector<QString>& parts, size_t from, size_t to, const QString& joiner) {
    // Needs at least one part, as an empty range would recurse without end. WriteList ensures
    // this, since its nodes have children and each group writes its first member.
    if (to - from == 1) return parts[from];
    // Four parts become ((p0 OR p1) OR (p2 OR p3)), two levels deep instead of three.
    const size_t mid = from + (to - from) / 2;
    return QLatin1Char('(') + Balanced(parts, from, mid, joiner) + joiner + Balanced(parts, mid, to, joiner) +
           QLatin1Char(')');
  }

  const std::function<const TFilterColumn*(const QString&)>& column_of_;
  TFilterOptions options_;
  bool server_;
};

// Lists each field once, in the order and the spelling of its first appearance.
void CollectFields(const Node& node, QStringList* out) {
  if (node.kind == Node::Compare) {
    if (!out->contains(node.field, Qt::CaseInsensitive)) *out << node.field;
    return;
  }
  for (const auto& c : node.children) CollectFields(*c, out);
}

}  // namespace

// These are defaulted at a point where Node is complete, which destroying an owned tree requires.
TFilterExpression::TFilterExpression() = default;
TFilterExpression::~TFilterExpression() = default;
TFilterExpression::TFilterExpression(TFilterExpression&&) noexcept = default;
TFilterExpression& TFilterExpression::operator=(TFilterExpression&&) noexcept = default;

TFilterExpression TFilterExpression::Parse(const QString& text) {
  TFilterExpression e;
  // A blank filter is no error; it leaves root_ null, and ToSql then returns an empty condition
  // without parameters.
  if (text.trimmed().isEmpty()) return e;
  e.root_ = Parser(Tokenize(text)).ParseAll();
  return e;
}

bool TFilterExpression::IsEmpty() const { return !root_; }

QStringList TFilterExpression::FieldNames() const {
  QStringList names;
  if (root_) CollectFields(*root_, &names);
  return names;
}

// The tree is left unchanged, so one parsed filter can be written several times, with other
// options or for the other engine.
TFilterSql TFilterExpression::ToSql(const std::function<const TFilterColumn*(const QString&)>& columnOf,
                                    TFilterOptions options, bool server) const {
  TFilterSql result;
  if (!root_) return result;
  SqlWriter writer(columnOf, options, server);
  result.where = writer.Write(*root_);
  result.params = std::move(writer.params);
  return result;
}

TFilterSql FilterToSql(const QString& text, const std::vector<TFilterColumn>& columns, TFilterOptions options,
                       bool server) {
  auto columnOf = [&](const QString& name) -> const TFilterColumn* {
    // The first column with a matching name wins. The pointer leads into the caller's vector,
    // which outlives the writer within this call.
    for (const TFilterColumn& c : columns)
      if (c.name.compare(name, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
  };
  return TFilterExpression::Parse(text).ToSql(columnOf, options, server);
}

}  // namespace nv
