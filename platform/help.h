#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <map>
#include <vector>

class QObject;
class QWidget;

namespace nv {

// Context help over the suite's own HTML books.
//
// The help folder holds one folder a book: one for each program ("corvina",
// "halyard", "bramwell", "quillon") and "common" for the dialogs the programs
// share. A book's "index.html" is its contents: nested lists of links. A help
// file name and a topic number ("Corvina.hlp", 6700) name one anchor,
// "<file name without folder and extension, lower case>-<topic>"
// ("corvina-6700"), which may stand on any page of any book, so a help context
// gets its page by adding that anchor where it is described. Topic 0 is the
// contents of the book named after the help file.
//
// A page may also hold anchors named after controls (their object names): when
// help is asked from a control, the window scrolls to the entry of the control
// or of its page when the page holds one (see ShowHelpTopic).

// The installed help: "<our executable's folder>/../share/norv/help".
QString HelpFolder();
// Points HelpFolder elsewhere (tests); an empty folder restores the installed one.
void SetHelpFolder(const QString& folder);

// The largest file of a book the help reads (a page, a picture, a style sheet).
inline constexpr qint64 kMaxHelpFileBytes = 4 * 1024 * 1024;

// The one way the help reads a file of its books (the index, the window's
// contents, search and every page and picture the browser shows): a regular
// file inside HelpFolder, after symbolic links are followed, of at most
// kMaxHelpFileBytes. Anything else (a device, a FIFO, which is never waited
// for, a file elsewhere, a larger one) is refused: the result is empty and
// `refusal` (when given) says why ("it is not a regular file").
struct THelpFile {
  QByteArray bytes;
  QString refusal;  // empty when read
};
THelpFile ReadHelpFile(const QString& path);
// Whether a path names a place inside HelpFolder, as it is written (a link in
// the folder that leads elsewhere is inside; ReadHelpFile refuses to read it).
bool IsInHelpFolder(const QString& path);

// A page whose elements lie deeper inside each other than this, or whose
// tables do, is shown as plain text: laying it out would take the browser
// minutes (tables) or its stack (lists).
inline constexpr int kMaxHelpPageNesting = 64;
inline constexpr int kMaxHelpTableNesting = 8;
// Entries of a book's contents deeper than this are shown at this level.
inline constexpr int kMaxHelpContentsLevels = 8;

// "corvina-6700" for ("Corvina.hlp", 6700); only the file's base name counts,
// so no help file name leads out of the help folder. Empty for a name without
// a base.
QString HelpAnchor(const QString& helpFile, int topic);
// The book a help file names: "corvina" for "Corvina.HLP".
QString HelpBook(const QString& helpFile);

// What the installed pages hold, read afresh from the help folder.
struct THelpIndex {
  struct TPage {
    QString path;         // absolute file path
    QString book;         // the book folder it lies in
    QString title;        // its <title>
    QStringList anchors;  // every <a name> and id, in page order
  };
  std::vector<TPage> pages;
  std::map<QString, int> anchorPage;  // context anchor -> index into pages (first page that holds it)

  static THelpIndex Read(const QString& folder);
  // The page of an absolute file path, or nullptr.
  const TPage* Page(const QString& path) const;
};

// The page of a topic as a local file URL with the topic's anchor as its
// fragment; the book's contents for topic 0; an empty URL when no installed
// page holds the anchor (or the book has no contents).
QUrl HelpTopicUrl(const QString& helpFile, int topic);

// Opens the page of a topic in the program's help window. places are object
// names, nearest first: when the page holds an anchor of one of them, the
// window scrolls there instead of to the topic. Without places they are taken
// from the focused control (FocusHelpPlaces). A topic without a page opens the
// book's contents; with no book at all an information box says
// kNoHelpText. Returns whether a page was opened.
bool ShowHelpTopic(const QString& helpFile, int topic, const QStringList& places = {});

// The object names help may scroll to for the control help is asked from (the
// one F1 was pressed on, else the focused one, else the running dialog's): the
// control and the widgets around it up to its window, then the current pages of
// the page controls of that window, then the window itself.
QStringList FocusHelpPlaces();

// What opens a page; by default the program's help window (THelpWindow). Tests
// replace it; an empty function restores the default.
using THelpOpener = std::function<bool(const QUrl& url, const QStringList& places)>;
void SetHelpOpener(THelpOpener opener);

// The help file of the running program, whose book the help window shows in
// its contents: "Halyard.hlp" for the program "halyard" unless set.
QString ProgramHelpFile();
void SetProgramHelpFile(const QString& helpFile);

// The help a control asks for: the first "HelpContext" property above 0 on the
// way from the control up through its owners (for an open menu, its active
// item first), with the first "HelpFile" property on that way, else the
// program's help file. Topic 0 when no context is found.
struct TContextHelp {
  QString helpFile;
  int topic = 0;
};
TContextHelp ContextHelpOf(QWidget* control);

// Makes F1 open the help of the focused control in every window of the
// application, for the keys that no control and no shortcut handled itself
// (ContextHelpOf). In a window that gives its controls no help context, F1
// presses the window's Help button ("HelpBtn" or "HelpButton") when it shows
// one. The title bar's "?" button does the same for the active window's
// focused control (no "What's This?" mode is entered). Installed once; later
// calls do nothing.
void InstallContextHelp();

// The text of the box shown when no page is installed.
inline constexpr const char* kNoHelpText = "No help is installed for this topic.";

}  // namespace nv
