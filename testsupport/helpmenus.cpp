/*
 * Reduces one section of an HTML help page to plain text and compares what it says of each menu
 * command with that command's enabled state. ReadPage, Section and Text prepare the text, Collect
 * lists the commands, and CheckMenusAgainstHelp finds the captions and passes the words behind
 * them to Said. Occurrences refer to commands by index, so that list must keep its order once it
 * is filled.
 */
#include "testsupport/helpmenus.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <algorithm>

#include "testsupport/tempdir.h"

namespace nvtest {

namespace {

constexpr QChar kStop = QChar(0x1);  // a term, paragraph, item or heading begins

QString ReadPage(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The section of the page from the anchor on, as HTML.
QString Section(const QString& html, const QString& anchor) {
  const QRegularExpression at(QStringLiteral("<a\\s+name=\"%1\"").arg(QRegularExpression::escape(anchor)));
  const QRegularExpressionMatch m = at.match(html);
  if (!m.hasMatch()) return {};
  const qsizetype start = m.capturedStart();
  // The heading that holds the anchor, when one does: the last <hN> opened before it and not closed.
  static const QRegularExpression open(QStringLiteral("<h([1-6])[\\s>]"));
  int level = 0;
  // A heading closed before the anchor resets the level to 0, so an anchor in a paragraph below an
  // h2 title gets the text to the end of the page.
  for (auto it = open.globalMatch(html.left(start)); it.hasNext();) {
    const auto h = it.next();
    const qsizetype closed = html.indexOf(QStringLiteral("</h") + h.captured(1), h.capturedEnd());
    level = closed >= 0 && closed < start ? 0 : h.captured(1).toInt();
  }
  qsizetype end = html.size();
  if (level > 0) {
    // Level 2 gives the class [1-2]: the next h1 or h2 ends the section, while an h3 stays part of
    // it.
    const QRegularExpression next(QStringLiteral("<h([1-%1])[\\s>]").arg(level));
    const QRegularExpressionMatch n = next.match(html, html.indexOf(QStringLiteral("</h"), start));
    if (n.hasMatch()) end = n.capturedStart();
  }
  return html.mid(start, end - start);
}

// Plain text with kStop where a term, paragraph, list item or heading begins.
QString Text(QString html) {
  // A dd tag sets no stop, so a definition stays joined to its term and counts as said of it.
  static const QRegularExpression stop(QStringLiteral("<(dt|p|li|h[1-6]|dl|ul|ol)[\\s>]"),
                                       QRegularExpression::CaseInsensitiveOption);
  html.replace(stop, QString(kStop) + QStringLiteral("<x>"));
  static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
  html.replace(tag, QStringLiteral(" "));
  // Entities are decoded after the tags are gone, or a decoded "<" could start a false tag. The
  // ampersand comes last, so nothing is decoded twice.
  const std::pair<const char*, const char*> entities[] = {
      {"&gt;", ">"},       {"&lt;", "<"},     {"&quot;", "\""}, {"&nbsp;", " "},
      {"&hellip;", "..."}, {"&middot;", "."}, {"&amp;", "&"}};
  for (const auto& [entity, text] : entities) html.replace(QLatin1String(entity), QLatin1String(text));
  return html.simplified();
}

bool WordChar(QChar c) { return c.isLetterOrNumber(); }

struct TOccurrence {
  qsizetype start, end;
  int command;
};

// What the page says of a command: 1 enabled, 0 either, -1 not available.
int Said(const QString& said) {
  // "not available" wins over a condition in the same text. Text with none of the phrases, even
  // empty text, counts as enabled.
  const QString s = said.toLower();
  if (s.contains(QLatin1String("not available"))) return -1;
  for (const char* condition : {"enabled when", "enabled while", "enabled on", "greyed when", "greyed while",
                                "disabled when", "disabled while"})
    if (s.contains(QLatin1String(condition))) return 0;
  return 1;
}

// A leaf item; enabled is also false when a menu above it is disabled.
struct TCommand {
  QString caption;
  bool enabled;
};

void Collect(QMenu* menu, bool enabled, std::vector<TCommand>& out) {
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    const bool on = enabled && a->isEnabled();
    if (a->menu() != nullptr) {
      Collect(a->menu(), on, out);
      continue;
    }
    QString caption = a->text();
    // A doubled "&" is a literal one, so it is parked as a control character while mnemonic marks
    // are removed: "R&&D &Log" becomes "R&D Log".
    caption.replace(QLatin1String("&&"), QString(QChar(0x2)));
    caption.remove(QLatin1Char('&')).replace(QChar(0x2), QLatin1Char('&'));
    caption = caption.trimmed();
    if (!caption.isEmpty()) out.push_back({caption, on});
  }
}

}  // namespace

QString InstalledHelpFolder() { return QString::fromStdString((BuildDir() / "share/norv/help").string()); }

THelpMenuCheck CheckMenusAgainstHelp(const QString& pageFile, const QString& anchor,
                                     const QList<QMenu*>& menus) {
  THelpMenuCheck check;
  const QString where = pageFile.section(QLatin1Char('/'), -2) + "#" + anchor;
  const QString html = ReadPage(pageFile);
  if (html.isEmpty()) {
    check.problems.push_back(where.toStdString() + ": no page");
    return check;
  }
  const QString text = Text(Section(html, anchor));
  if (text.isEmpty()) {
    check.problems.push_back(where.toStdString() + ": no such anchor");
    return check;
  }
  std::vector<TCommand> commands;
  for (QMenu* menu : menus)
    if (menu != nullptr) Collect(menu, menu->menuAction()->isEnabled(), commands);

  // Whole phrases, the longer captions first, no two overlapping.
  std::vector<int> order(commands.size());
  // Sorting indexes leaves commands in place. "Save As" claims its characters before "Save", which
  // then cannot match inside it. Of equal captions, the one collected first claims the places.
  for (int i = 0; i < static_cast<int>(order.size()); ++i) order[static_cast<std::size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return commands[static_cast<std::size_t>(a)].caption.size() >
           commands[static_cast<std::size_t>(b)].caption.size();
  });
  std::vector<TOccurrence> found;
  std::vector<bool> taken(static_cast<std::size_t>(text.size()), false);
  for (int i : order) {
    const QString& caption = commands[static_cast<std::size_t>(i)].caption;
    for (qsizetype at = text.indexOf(caption); at >= 0; at = text.indexOf(caption, at + 1)) {
      const qsizetype end = at + caption.size();
      // "Sort" is rejected inside "Sorted", but a caption that ends in dots may be followed
      // directly by a letter.
      if ((at > 0 && WordChar(text[at - 1]) && WordChar(caption.front())) ||
          (end < text.size() && WordChar(text[end]) && WordChar(caption.back())))
        continue;
      if (std::any_of(taken.begin() + at, taken.begin() + end, [](bool t) { return t; })) continue;
      std::fill(taken.begin() + at, taken.begin() + end, true);
      found.push_back({at, end, i});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const TOccurrence& a, const TOccurrence& b) { return a.start < b.start; });

  // White space does not include kStop, so captions in separate paragraphs do not form one list.
  static const QRegularExpression listing(QStringLiteral("^[\\s,;]*(\\([^()]*\\))?[\\s,;]*(and|or)?\\s*$"));
  std::vector<int> group;
  for (std::size_t k = 0; k < found.size(); ++k) {
    const qsizetype next = k + 1 < found.size() ? found[k + 1].start : text.size();
    QString said = text.mid(found[k].end, next - found[k].end);
    group.push_back(found[k].command);
    // Listed with the next one ("A (Ctrl+A), B ..."), unless the words between say something of it.
    if (k + 1 < found.size() && listing.match(said).hasMatch() && Said(said) == 1) continue;
    const qsizetype stop = said.indexOf(kStop);
    if (stop >= 0) said.truncate(stop);
    // In "Copy (Ctrl+C) and Paste are not available" the group holds both commands and rule is -1
    // for both. With rule 0 they are listed as described, but their state is not judged.
    const int rule = Said(said);
    for (int c : group) {
      const TCommand& command = commands[static_cast<std::size_t>(c)];
      if (!check.described.contains(command.caption)) check.described << command.caption;
      if (rule == 1 && !command.enabled)
        check.problems.push_back(where.toStdString() + ": \"" + command.caption.toStdString() +
                                 "\" is disabled, but the page does not say it is not available (\"" +
                                 said.simplified().left(80).toStdString() + "\")");
      if (rule == -1 && command.enabled)
        check.problems.push_back(where.toStdString() + ": \"" + command.caption.toStdString() +
                                 "\" is enabled, but the page says it is not available");
    }
    group.clear();
  }
  return check;
}

THelpMenuCheck CheckMenuBarAgainstHelp(const QString& pageFile, const QString& anchor, QMenuBar* bar) {
  QList<QMenu*> menus;
  // A disabled menu stays in the list, and its commands are then collected as disabled.
  for (QAction* a : bar->actions())
    if (a->menu() != nullptr && a->isVisible()) menus << a->menu();
  return CheckMenusAgainstHelp(pageFile, anchor, menus);
}

}  // namespace nvtest
