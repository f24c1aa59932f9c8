/*
 * Reads HTML in forward scans that build no tree and keep nothing between calls. ForEachHtmlTag
 * finds the tags and hands each to a callback; the text, title and nesting functions are such
 * callbacks, keeping their progress in captured locals. HtmlAttribute works separately, on the
 * attribute text a tag carries. Names and attributes are views into the caller's text, so that
 * text must outlive any tag a callback keeps.
 */
#include "platform/helphtml.h"

#include <algorithm>

namespace nv {

namespace {

bool IsNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'); }

// Elements without an end tag, or whose end tag pages often leave out: they
// are no level of nesting.
bool Unnested(QStringView name) {
  // If "li" counted, a flat list of 100 entries without end tags would read as 100 levels and pass
  // kMaxHelpPageNesting (64).
  static const char* const names[] = {"area",   "base",  "br",    "col",    "colgroup", "dd",   "dt",
                                      "embed",  "hr",    "img",   "input",  "li",       "link", "meta",
                                      "option", "p",     "param", "source", "tbody",    "td",   "tfoot",
                                      "th",     "thead", "tr",    "track",  "wbr"};
  return std::any_of(std::begin(names), std::end(names),
                     [&](const char* n) { return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; });
}

}  // namespace

void ForEachHtmlTag(QStringView html, const std::function<void(const THtmlTag&)>& tag) {
  qsizetype at = 0;
  while (true) {
    const qsizetype open = html.indexOf(QLatin1Char('<'), at);
    if (open < 0) return;
    THtmlTag t;
    t.begin = open;
    // Comments are taken before ordinary tags because they may hold '>': "<!-- a > b -->" would
    // otherwise end after "a".
    if (html.mid(open).startsWith(QLatin1String("<!--"))) {
      const qsizetype close = html.indexOf(QLatin1String("-->"), open + 4);
      if (close < 0) return;
      t.name = html.mid(open + 1, 3);
      t.end = close + 3;
      tag(t);
      at = t.end;
      continue;
    }
    // No later '<' can find a '>' that this one did not.
    const qsizetype close = html.indexOf(QLatin1Char('>'), open + 1);
    if (close < 0) return;
    t.end = close + 1;
    qsizetype p = open + 1;
    if (p < close && html[p] == QLatin1Char('/')) {
      t.closing = true;
      ++p;
    }
    const qsizetype nameStart = p;
    // The '!' stays in the name, so "<!DOCTYPE html>" is named "!DOCTYPE" and HtmlNesting can skip
    // it by its first character.
    if (p < close && html[p] == QLatin1Char('!')) ++p;
    while (p < close && IsNameChar(html[p])) ++p;
    t.name = html.mid(nameStart, p - nameStart);
    t.attributes = html.mid(p, close - p);
    // "< b >" has no name and is not reported, so HtmlText keeps it as text.
    if (!t.name.isEmpty()) tag(t);
    at = close + 1;
  }
}

QString HtmlAttribute(QStringView attributes, QStringView name) {
  qsizetype p = 0;
  const qsizetype n = attributes.size();
  while (p < n) {
    while (p < n && !IsNameChar(attributes[p])) ++p;
    const qsizetype start = p;
    while (p < n && IsNameChar(attributes[p])) ++p;
    const QStringView key = attributes.mid(start, p - start);
    while (p < n && attributes[p].isSpace()) ++p;
    // An attribute without a value: p already stands past its name, so the loop moves on to the
    // next one.
    if (p >= n || attributes[p] != QLatin1Char('=')) continue;
    ++p;
    while (p < n && attributes[p].isSpace()) ++p;
    qsizetype valueStart = p, valueEnd = p;
    if (p < n && (attributes[p] == QLatin1Char('"') || attributes[p] == QLatin1Char('\''))) {
      const QChar quote = attributes[p];
      valueStart = p + 1;
      valueEnd = attributes.indexOf(quote, valueStart);
      // A quote that never closes gives the rest of the text as the value, and p lands on n, which
      // ends the loop.
      if (valueEnd < 0) valueEnd = n;
      p = std::min(valueEnd + 1, n);
    } else {
      while (p < n && !attributes[p].isSpace()) ++p;
      valueEnd = p;
    }
    // Compared only once the value is passed, so the "href=" inside title="href=x" is not taken
    // for an attribute. The first of duplicates wins.
    if (key.compare(name, Qt::CaseInsensitive) == 0)
      return attributes.mid(valueStart, valueEnd - valueStart).toString();
  }
  return {};
}

QString HtmlText(QStringView html) {
  QString text;
  text.reserve(html.size());
  qsizetype at = 0;
  ForEachHtmlTag(html, [&](const THtmlTag& tag) {
    text += html.mid(at, tag.begin - at);
    at = tag.end;
  });
  // After the last tag: text, unless a comment that never ends begins there.
  QStringView rest = html.mid(at);
  const qsizetype comment = rest.indexOf(QLatin1String("<!--"));
  if (comment >= 0) rest = rest.left(comment);
  text += rest;
  text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
  text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  // Replaced last, so "&amp;lt;" gives the text "&lt;" and not "<".
  text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  return text.simplified();
}

QString HtmlTitle(QStringView html) {
  qsizetype start = -1;
  QString title;
  ForEachHtmlTag(html, [&](const THtmlTag& tag) {
    if (!title.isNull() || !tag.Is("title")) return;
    // A second opening tag before the end tag does not move the start.
    if (!tag.closing && start < 0) {
      start = tag.end;
    } else if (tag.closing && start >= 0) {
      title = HtmlText(html.mid(start, tag.begin - start));
    }
  });
  return title.isNull() ? QString() : title;
}

THtmlNesting HtmlNesting(QStringView html) {
  THtmlNesting deepest;
  THtmlNesting depth;
  ForEachHtmlTag(html, [&](const THtmlTag& tag) {
    if (tag.name.startsWith(QLatin1Char('!')) || tag.attributes.endsWith(QLatin1Char('/')) ||
        Unnested(tag.name))
      return;
    const int step = tag.closing ? -1 : 1;
    // End tags are not matched by name, only counted. The floor keeps stray ones from hiding later
    // depth: "</div></div><ul>" gives 0, 0, 1 instead of ending at -1.
    depth.elements = std::max(depth.elements + step, 0);
    if (tag.Is("table")) depth.tables = std::max(depth.tables + step, 0);
    deepest.elements = std::max(deepest.elements, depth.elements);
    deepest.tables = std::max(deepest.tables, depth.tables);
  });
  return deepest;
}

}  // namespace nv
