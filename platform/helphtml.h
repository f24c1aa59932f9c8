#pragma once
#include <QString>
#include <QStringView>
#include <functional>

namespace nv {

// How the help reads the HTML of its pages: tags, attributes, titles and text,
// each in time linear in the length of the page, whatever the page holds (no
// pattern that backtracks over an unclosed tag or attribute).

// One tag of a page: "<ul class=x>" is named "ul" with the attributes
// "class=x"; "</ul>" is closing. begin is the position of '<', end the one
// after '>'.
struct THtmlTag {
  QStringView name;
  QStringView attributes;
  bool closing = false;
  qsizetype begin = 0, end = 0;
  bool Is(const char* tagName) const {
    return name.compare(QLatin1String(tagName), Qt::CaseInsensitive) == 0;
  }
};

// Calls `tag` for each tag of the text, in order; a comment is one tag named
// "!--". A '<' that no '>' follows (or a comment that no "-->" ends) ends the
// tags.
void ForEachHtmlTag(QStringView html, const std::function<void(const THtmlTag&)>& tag);

// The value of an attribute (name="value", 'value' or value; case of the
// name ignored), or a null text.
QString HtmlAttribute(QStringView attributes, QStringView name);

// The text of an HTML piece: tags removed, &amp; &lt; &gt; &nbsp; replaced,
// blanks simplified.
QString HtmlText(QStringView html);

// The text of the page's first <title>, simplified; empty without one.
QString HtmlTitle(QStringView html);

// How deep the elements of a page lie inside each other (those with an end tag
// of their own: lists, tables, blocks, inline elements), and how deep its
// tables lie inside each other.
struct THtmlNesting {
  int elements = 0;
  int tables = 0;
};
THtmlNesting HtmlNesting(QStringView html);

}  // namespace nv
