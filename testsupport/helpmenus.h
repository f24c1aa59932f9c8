#pragma once
// The menu commands a help page describes, against the menus of the window
// the page is about: a command the page describes is enabled in the window,
// unless the page says it is not available (then it must be disabled) or says
// when it is enabled.
//
// The section is the page's text from an anchor (<a name="...">) to the next
// heading of the same or a higher level than the one that holds the anchor
// (to the end of the page when it is in none). A command is described where
// its caption (without '&') stands in the section as a whole phrase. What the
// page says of it is the text from its caption to the next command's, cut at
// the next term, paragraph or heading; commands listed one after another
// ("A, B and C are ...", "Quick Search (Ctrl+S), Filter...") share the text
// that follows the last of them, unless the words between say something of
// one ("Clear filter (enabled while a filter is on), ..."). That text says:
//   "not available"                      -> the command must be disabled;
//   "enabled when", "greyed while", ...   -> either (the page names the condition);
//   anything else                         -> the command must be enabled.
#include <QList>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

class QMenu;
class QMenuBar;

namespace nvtest {

struct THelpMenuCheck {
  QStringList described;              // the commands the section describes, in the page's order
  std::vector<std::string> problems;  // one line for each disagreement, and for a missing page or anchor
};

// Checks every command (leaf item) of the menus, their sub-menus included,
// against the section of the page (an installed help file) that starts at the anchor.
THelpMenuCheck CheckMenusAgainstHelp(const QString& pageFile, const QString& anchor,
                                     const QList<QMenu*>& menus);

// The same for a window's menu bar, with every menu of it.
THelpMenuCheck CheckMenuBarAgainstHelp(const QString& pageFile, const QString& anchor, QMenuBar* bar);

// The installed help folder of the build ("<build>/share/norv/help").
QString InstalledHelpFolder();

}  // namespace nvtest
