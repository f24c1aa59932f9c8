#pragma once
// Runs one program of the suite, unchanged, in this process and acts on its
// windows as a person would, one command at a time. The driver is built under
// the program's own name, so that the programs start each other as they do
// for a user; it listens on the local socket $NV_E2E_CONTROL/<program>, where
// the acceptance test sends commands, one a line. The driver answers each with
// "e2e ok <command> [result]" or "e2e fail <command>: <reason>" (or "e2e busy
// <command>": send it again later), after "e2e ready <pid>" once the program's
// main window shows, and "e2e exit <code>" when the program ends. Screenshots
// go to $NV_E2E_SHOTS/<name>.png.
//
// A driver reaches the program only through what this header offers: mouse
// and key events on the widgets it finds, and reading what they show. The
// driver sources include no header of the suite's own, so that no handler can
// be called, no value set that the screen does not offer, and no settings or
// database file written (e2e/tests/driverrules_test.cpp holds them to it).
#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace e2e {

// A failed check: the command answers "fail" with the text.
class EFailed : public std::runtime_error {
 public:
  explicit EFailed(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// The program is still at work (a command running in its own event loop, a
// window still applying): the command answers "busy" and is sent again.
class EBusy : public std::exception {};

inline void Check(bool condition, const QString& what) {
  if (!condition) throw EFailed(what);
}

// Runs the event loop until done() holds or ms pass; the last value of done().
bool WaitFor(const std::function<bool()>& done, int ms = 20000);

// Runs action once the command that asks for it has answered (a click on OK
// that ends a modal window's loop, a menu's Exit). The program's code that the
// action lets go on (the caller of that modal window) runs only after the
// action has returned; a command that arrives while the action is still
// processing its events is answered busy rather than run there, where its
// waits would hold that code up.
void AfterAnswer(std::function<void()> action);

// Lets the programs work for ms, as a user waits.
void Wait(int ms);

// Whether the widget's class or one of its bases has that name ("TMainForm").
bool IsA(const QObject* object, const char* className);

// The visible top-level window of that class (named name when given), or null.
QWidget* TopLevel(const char* className, const char* name = nullptr);

// Waits for the window, failing with its class name when it does not show.
QWidget* WaitForWindow(const char* className, const char* name = nullptr, int ms = 20000);

// The modal window on top, when it is of that class; else null.
QWidget* Modal(const char* className);

// The child of class T named name, failing when there is none.
template <class T>
T* Child(QObject* parent, const char* name) {
  T* child = parent->findChild<T*>(QLatin1String(name));
  Check(child != nullptr, QStringLiteral("no control ") + QLatin1String(name));
  return child;
}

// ---------------------------------------------------------------- acting: events only

// A click of the mouse at pos (the widget's centre when null), delivered
// through the widget's window as the display delivers it: a press on a
// button, a right click's context menu, a click on a blocked window ignored.
void Click(QWidget* widget, QPoint pos = {}, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers modifiers = {});
void DoubleClick(QWidget* widget, QPoint pos = {});
// A click on a cell of a table or tree view.
void ClickCell(QAbstractItemView* view, const QModelIndex& index, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = {});
void DoubleClickCell(QAbstractItemView* view, const QModelIndex& index);
// A key with its modifiers, to the widget that has the keyboard focus of the
// widget's window (or to the widget when it is the focus); shortcuts answer as
// they do for a user.
void Key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = {});
// Clicks the entry, selects all it holds (Ctrl+A) and types text in its place.
void Type(QWidget* entry, const QString& text);
// Opens the cell's editor as a user does (a click, a second click after the
// double-click time, else a double click) and enters text: typed into an entry, or chosen by the
// arrow keys in a drop-down list; Enter ends it.
void EditCell(QAbstractItemView* view, const QModelIndex& index, const QString& text);
// Clicks the tab of that caption ("&" left out) of a tab bar of window.
void ClickTab(QWidget* window, const QString& caption);
// Opens the menu bar's menu by a click and clicks its items in turn:
// {"File", "Save As..."} (captions without "&").
void ChooseMenu(QWidget* window, const QStringList& path);
// Clicks the items of the pop-up menu that shows (and of its sub-menus); an
// item is named by its caption or, for captions the program composes, by
// "#" and its object name.
void ChoosePopup(const QStringList& path);

// ---------------------------------------------------------------- reading

// The caption of a menu's item or of a button without its "&".
QString Plain(QString caption);
// The text a cell of a view shows.
QString CellText(const QAbstractItemView* view, int row, int column);
// The row whose cell in column shows text, or -1.
int RowWith(const QAbstractItemView* view, int column, const QString& text);

// Saves what the window shows, after pending paints, as
// $NV_E2E_SHOTS/$NV_E2E_SHOT_PREFIX<name>.png, and a copy at most 560 pixels
// wide in small/ (the pictures of the README's guides).
void Shot(QWidget* window, const QString& name);

// The folder of the run's shared files (example data, exports): $NV_E2E_DATA.
QString DataFolder();
// The folder the run's own files go to (exports, reports): $NV_E2E_WORK.
QString WorkFolder();

// A command's result text follows its "ok" answer.
using TCommand = std::function<QString(const QStringList& arguments)>;
using TCommands = std::map<QString, TCommand>;

// The commands of a record shown in a grid and edited in a field below it, as
// a lab's second client edits the same row (each answer on one line; a box's
// line breaks shown as \r and \n):
//   select <id>          clicks the record's row (its key in the column keyTitle)
//   type-name <text...>  types the text into the record's name field; the boxes shown
//   edit, post, cancel, refresh
//                        presses the navigator's Edit, Post, Cancel or Refresh; the boxes shown
//     [shot]             (a picture of the first box under that name)
//   grid-name <id>       the name the grid shows for the record (column nameTitle)
//   state                "edit" while the navigator offers Post, else "browse"
//   boxes                the boxes that show within a second (those shown unasked too)
//   shot <name>          a picture of the window
// window: the main window; names of its grid and navigator.
TCommands RecordCommands(const std::function<QWidget*()>& window, const char* grid, const char* keyTitle,
                         const char* nameTitle, const char* navigator);

// File > New Tables... of a program's main window: the path (a folder or a
// server address) and the alias typed, "Generate new Database Tables" or
// "Create new Alias only" clicked (generate), OK. The boxes shown, on one line.
QString NewTables(QWidget* window, bool generate, const QString& alias, const QString& path);
// File > Link Tables...: the alias clicked among the databases offered, OK;
// fails unless the status bar's label aliasLabel then shows "Alias: <alias>".
// The dialog's picture is named shot.
void LinkTables(QWidget* window, const QString& alias, const char* aliasLabel, const QString& shot);
// The commands of both, for a program whose status bar shows its alias in aliasLabel:
//   new-tables generate|alias-only <alias> <path>
//   link-tables <alias>
TCommands DatabaseCommands(const std::function<QWidget*()>& window, const char* aliasLabel);

// Starts the program through its own start-up (the body of its main) with
// the command loop beside it; ready tells when the program's window is up.
// Returns what the program returns.
int RunDriven(int argc, char** argv, const QString& program, const std::function<int(int, char**)>& main,
              const TCommands& commands, const std::function<bool()>& ready);

// Answers the message boxes that show while it lives, as a person reading
// them would: records each text and clicks the first of `prefer` the box
// offers, else its default button. With shot, the first box's picture is
// taken under that name before it is answered.
class TBoxAnswerer {
 public:
  explicit TBoxAnswerer(QStringList prefer = {QStringLiteral("OK"), QStringLiteral("Yes")},
                        QString shot = {});
  QStringList texts;

 private:
  QStringList prefer_;
  QString shot_;
  QTimer timer_;
};

// Runs body on the first modal window of that class that shows within ms,
// from a timer, so that the command that shows it can be called right after.
// What body throws is kept and thrown again by Rethrow().
class TWhenModal {
 public:
  TWhenModal(const char* className, std::function<void(QWidget*)> body, int ms = 30000);
  bool Seen() const { return *seen_; }
  void Rethrow() const;

 private:
  std::shared_ptr<bool> seen_ = std::make_shared<bool>(false);
  std::shared_ptr<QString> error_ = std::make_shared<QString>();
};

}  // namespace e2e
