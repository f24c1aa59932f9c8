/*
 * Drives a Qt program from inside its own process: a client on a local socket sends one command
 * per line, and each runs a function that works the widgets with synthetic mouse and key events
 * and is answered ok, busy or fail. RunDriven fills one shared record before the program's main
 * runs; a startup hook then polls the ready test and opens the socket once it holds. Waiting means
 * running the event loop. A click that opens a dialog returns only after the dialog closes, so
 * dialogs and boxes are handled from timers set up before that click.
 */
#include "e2e/tests/drivers/driver.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QWindow>
#include <cstdio>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace e2e {

namespace {

// Keeps every shared library loaded so far loaded to the end of the process:
// the OpenGL driver is unloaded when the display closes, and the leak checker
// at exit could neither name its frames nor match them with the suppressions.
// The plug-ins (below the plug-in root) keep their own loading and unloading.
void PinLoadedLibraries() {
  // Read once. With the variable unset or empty the prefix test is skipped and plug-ins are pinned
  // like the rest.
  static const QByteArray plugins = qgetenv("NV_PLUGIN_ROOT");
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        // The main program is listed with an empty name and is passed over. RTLD_NOLOAD loads
        // nothing new; it only adds RTLD_NODELETE to a library already in memory.
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' &&
            (plugins.isEmpty() || !QByteArray(info->dlpi_name).startsWith(plugins)))
          dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        // Zero goes on to the next library; another value would end the walk.
        return 0;
      },
      nullptr);
}

// How many actions of AfterAnswer are running.
int g_actionsUnderWay = 0;

// The commands of the test, from the control socket, each run in the event loop.
class TCommandLoop {
 public:
  // Listens on a socket named after the program in the control folder. The table is kept by
  // reference, so it has to outlive this object.
  TCommandLoop(const QString& program, const TCommands& commands) : commands_(commands) {
    const QString path = qEnvironmentVariable("NV_E2E_CONTROL") + QLatin1Char('/') + program;
    // A socket file left by a run that ended abruptly would make listen() fail.
    QLocalServer::removeServer(path);
    server_.listen(path);
    QObject::connect(&server_, &QLocalServer::newConnection, [this] {
      socket_ = server_.nextPendingConnection();
      QObject::connect(socket_, &QLocalSocket::readyRead, [this] { Read(); });
      Answer(QStringLiteral("ready %1").arg(::getpid()));
    });
  }
  // Prints at most 300 characters of the answer but sends the client the whole of it. The text
  // must hold no line break, since the line break ends the answer.
  void Answer(const QString& text) {
    std::printf("e2e %s\n", qPrintable(text.left(300)));
    std::fflush(stdout);
    if (!socket_) return;
    socket_->write("e2e " + text.toUtf8() + '\n');
    socket_->flush();
    // Pushes the bytes out now: the exit answer is sent after the program's main has returned,
    // when no event loop is left to do it.
    socket_->waitForBytesWritten(5000);
  }

 private:
  // Cuts the stream into lines. An unfinished line stays in buffer_ until the rest arrives.
  void Read() {
    buffer_.append(socket_->readAll());
    for (qsizetype end; (end = buffer_.indexOf('\n')) >= 0;) {
      const QString line = QString::fromUtf8(buffer_.left(end)).trimmed();
      buffer_.remove(0, end + 1);
      // Run from a timer, so that the command starts from the event loop and not inside the
      // socket's signal, where its own waiting would nest in the read.
      if (!line.isEmpty()) QTimer::singleShot(0, [this, line] { Run(line); });
    }
  }
  // Splits at blanks: "configure 3" gives the name "configure" and the words ["3"]. Read() passes
  // no blank line, so takeFirst() has a word to take. Repeated blanks inside an argument are lost,
  // as commands join their words with one.
  void Run(const QString& line) {
    QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString name = words.takeFirst();
    const auto command = commands_.find(name);
    // Repeated for each command, to catch the libraries loaded since the last one.
    PinLoadedLibraries();
    try {
      // An action put off by AfterAnswer may still be waiting in a loop of its own; a second
      // command run inside that wait would mix its clicks with the action's.
      if (g_actionsUnderWay > 0) throw EBusy();
      Check(command != commands_.end(), QStringLiteral("unknown command"));
      const QString result = command->second(words);
      Answer(QStringLiteral("ok ") + name + (result.isEmpty() ? QString() : QLatin1Char(' ') + result));
    } catch (const EBusy&) {
      // Busy is no failure: no screenshot is taken, and the client may send the same command
      // again.
      Answer(QStringLiteral("busy ") + name);
    } catch (const std::exception& e) {
      // What the screen showed when the command failed.
      QWidget* shown = QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                         : QApplication::activeWindow();
      if (shown) {
        // Shot() throws as well, for one when the window runs past the screen; that must not
        // replace the failure being reported.
        try {
          Shot(shown, QStringLiteral("failed-") + name);
        } catch (const std::exception&) {
        }
      }
      Answer(QStringLiteral("fail ") + name + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
  }

  const TCommands& commands_;
  QLocalServer server_;
  QPointer<QLocalSocket> socket_;
  QByteArray buffer_;
};

// Carries what RunDriven was given over to StartWatching, which Qt calls without arguments while
// the application object is being built.
struct TDriven {
  QString program;
  const TCommands* commands = nullptr;
  std::function<bool()> ready;
  // Null until the ready test has held once.
  std::unique_ptr<TCommandLoop> loop;
};
// Built on first use, so it does not depend on the order in which static objects are constructed.
TDriven& Driven() {
  static TDriven driven;
  return driven;
}

// Once the application object exists: the command loop opens when the
// program's window is up.
void StartWatching() {
  // An application started without RunDriven has no commands and is left alone.
  if (Driven().commands == nullptr) return;
  // The function holds itself through the shared pointer so that it can schedule itself again.
  // Each timer runs a copy, so clearing *watch at the end breaks that cycle without destroying the
  // code being run.
  auto watch = std::make_shared<std::function<void()>>();
  *watch = [watch] {
    TDriven& d = Driven();
    if (!d.ready()) {
      QTimer::singleShot(50, *watch);
      return;
    }
    d.loop = std::make_unique<TCommandLoop>(d.program, *d.commands);
    *watch = nullptr;
  };
  // The application's constructor is still running here; the timer puts the first ready test off
  // until the event loop turns.
  QTimer::singleShot(0, *watch);
}
Q_COREAPP_STARTUP_FUNCTION(StartWatching)

QWindow* WindowOf(QWidget* widget, QPoint& pos) {
  QWidget* top = widget->window();
  // A bare display has no window manager to give a clicked window the focus.
  if (top->windowHandle() && QGuiApplication::focusWindow() != top->windowHandle() &&
      !qobject_cast<QMenu*>(top) && QApplication::activePopupWidget() == nullptr) {
    // The result of the wait is not checked: without activation inside a second the click is still
    // sent.
    top->activateWindow();
    QTest::qWaitForWindowActive(top, 1000);
  }
  // pos goes in relative to the widget and comes out relative to its window, which is what QTest
  // expects with a QWindow. For a button at (40, 10), (5, 5) becomes (45, 15).
  pos = widget->mapTo(top, pos);
  QWindow* window = top->windowHandle();
  Check(window != nullptr && top->isVisible(),
        QStringLiteral("the window of %1 does not show").arg(widget->objectName()));
  return window;
}

// Finds the first visible action by its plain caption, or by object name when the caption starts
// with "#", as in "#FPGLinkAllItem". Null when none matches.
QAction* ActionNamed(const QList<QAction*>& actions, const QString& caption) {
  for (QAction* a : actions)
    if (a->isVisible() && !a->isSeparator() &&
        (Plain(a->text()) == caption || QStringLiteral("#") + a->objectName() == caption))
      return a;
  return nullptr;
}

}  // namespace

// Runs the event loop in steps of 20 ms until done() holds. It tests before the first wait, so a
// condition already met costs no time, and once more after the time is up. done() is called many
// times and may store what it found.
bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return done();
    QTest::qWait(20);
  }
  return true;
}

void Wait(int ms) { QTest::qWait(ms); }

// Runs the action from the event loop once the command has returned and been answered, for clicks
// that end the loop the command runs in. Call it last: a wait later in the same command would let
// the timer fire too early.
void AfterAnswer(std::function<void()> action) {
  QTimer::singleShot(0, [action = std::move(action)] {
    // A count and not a flag, since an action's waiting can let another one start inside it.
    ++g_actionsUnderWay;
    try {
      action();
    } catch (const std::exception& e) {
      // The command has been answered already, so the failure can only go to the output. It must
      // not escape into Qt's event loop.
      std::printf("e2e fail after the answer: %s\n", e.what());
      std::fflush(stdout);
    }
    --g_actionsUnderWay;
  });
}

// Compares meta-object names, namespace included, and accepts derived classes; the class's header
// is not needed. Null is no instance of anything.
bool IsA(const QObject* object, const char* className) { return object && object->inherits(className); }

QWidget* TopLevel(const char* className, const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (IsA(w, className) && w->isVisible() && (!name || w->objectName() == QLatin1String(name))) return w;
  return nullptr;
}

QWidget* WaitForWindow(const char* className, const char* name, int ms) {
  QWidget* found = nullptr;
  WaitFor([&] { return (found = TopLevel(className, name)) != nullptr; }, ms);
  Check(found != nullptr, QStringLiteral("no window ") + QLatin1String(className));
  return found;
}

// Looks only at the modal widget in front: a dialog covered by a message box is not found until
// the box has closed.
QWidget* Modal(const char* className) {
  QWidget* modal = QApplication::activeModalWidget();
  return modal && modal->isVisible() && IsA(modal, className) ? modal : nullptr;
}

// Clicks as a user would, at pos inside the widget. A check box 100 wide and 20 high is clicked at
// (8, 10), one only 10 wide at (5, 10).
void Click(QWidget* widget, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  Check(widget != nullptr, QStringLiteral("nothing to click"));
  Check(widget->isVisible(), QStringLiteral("%1 does not show").arg(widget->objectName()));
  // A check box or radio button takes clicks on its box and caption only.
  if (pos.isNull() && (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)))
    pos = QPoint(std::min(8, widget->width() / 2), widget->height() / 2);
  // A null point, (0, 0), stands for "choose a place", so the very corner cannot be asked for.
  if (pos.isNull()) pos = widget->rect().center();
  // From here on pos is relative to the window, no longer to the widget.
  QWindow* window = WindowOf(widget, pos);
  QTest::mouseMove(window, pos);
  // A held Shift or Ctrl is pressed before the click and let go after it, as
  // the keyboard sends them.
  QWidget* keys = widget->window()->focusWidget() ? widget->window()->focusWidget() : widget;
  const struct {
    Qt::KeyboardModifier modifier;
    Qt::Key key;
  } held[] = {{Qt::ShiftModifier, Qt::Key_Shift}, {Qt::ControlModifier, Qt::Key_Control}};
  for (const auto& h : held)
    if (modifiers & h.modifier) QTest::keyPress(keys, h.key, modifiers);
  // When the click opens a modal dialog this call comes back only after the dialog has closed; the
  // held keys are let go after that.
  QTest::mouseClick(window, button, modifiers, pos);
  for (const auto& h : held)
    if (modifiers & h.modifier) QTest::keyRelease(keys, h.key);
}

void DoubleClick(QWidget* widget, QPoint pos) {
  if (pos.isNull()) pos = widget->rect().center();
  QWindow* window = WindowOf(widget, pos);
  QTest::mouseClick(window, Qt::LeftButton, {}, pos);
  QTest::mouseDClick(window, Qt::LeftButton, {}, pos);
}

void ClickCell(QAbstractItemView* view, const QModelIndex& index, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers) {
  Check(index.isValid(), QStringLiteral("no such cell in %1").arg(view->objectName()));
  view->scrollTo(index);  // what a user scrolls to
  // Taken after scrollTo(), because visualRect() gives the cell's place in the viewport as it is
  // scrolled now.
  Click(view->viewport(), view->visualRect(index).center(), button, modifiers);
}

void DoubleClickCell(QAbstractItemView* view, const QModelIndex& index) {
  Check(index.isValid(), QStringLiteral("no such cell in %1").arg(view->objectName()));
  view->scrollTo(index);
  DoubleClick(view->viewport(), view->visualRect(index).center());
}

// Sends the key to the focused widget when a whole window is meant; a child without the focus gets
// the key directly.
void Key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers) {
  QWidget* target = widget;
  if (QWidget* focus = widget->window()->focusWidget(); focus && (focus == widget || widget->isWindow()))
    target = focus;
  QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

void Type(QWidget* entry, const QString& text) {
  Click(entry);
  // The click may have put the focus on an inner editor of the entry, so the keys go where the
  // focus is.
  QWidget* target = entry->window()->focusWidget() ? entry->window()->focusWidget() : entry;
  // Selects the old text, so that the new one replaces it; with no new text Backspace deletes the
  // selection.
  QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
  if (!text.isEmpty())
    QTest::keyClicks(target, text);
  else
    QTest::keyClick(target, Qt::Key_Backspace);
}

// Opens the cell's editor by up to three means, since grids differ: one click, a second click on
// the cell now current, then a double click. The value is typed or picked from the list and ended
// with Return.
void EditCell(QAbstractItemView* view, const QModelIndex& index, const QString& text) {
  // Looks the editor up anew at each call, because the grid creates and removes it while the event
  // loop runs.
  const auto editor = [view]() -> QWidget* {
    for (QWidget* w : view->findChildren<QWidget*>())
      if (w->isVisible() &&
          (qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w)))
        return w;
    return nullptr;
  };
  ClickCell(view, index);
  if (!editor()) {
    // Waits out the double-click time, or the next click would count as the second half of a
    // double click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    ClickCell(view, index);
    WaitFor([&] { return editor() != nullptr; }, 500);
  }
  if (!editor()) {
    DoubleClickCell(view, index);
    WaitFor([&] { return editor() != nullptr; }, 1000);
  }
  QWidget* open = editor();
  Check(open != nullptr, QStringLiteral("no editor in %1 row %2").arg(view->objectName()).arg(index.row()));
  if (auto* combo = qobject_cast<QComboBox*>(open); combo && !combo->isEditable()) {
    const int target = combo->findText(text);
    Check(target >= 0, QStringLiteral("the list offers no ") + text);
    // Steps through the list by arrow keys: from entry 0 to entry 2 takes two Downs. The limit of
    // 100 steps ends the loop when the box does not follow the keys.
    for (int n = 0; combo->currentIndex() != target && n < 100; ++n)
      QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(combo, Qt::Key_Return);
  } else {
    QWidget* target = open->focusProxy() ? open->focusProxy() : open;
    if (auto* combo = qobject_cast<QComboBox*>(open); combo && combo->lineEdit()) target = combo->lineEdit();
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(target, text);
    QTest::keyClick(target, Qt::Key_Return);
  }
  WaitFor([&] { return editor() == nullptr; }, 3000);
  QTest::qWait(50);  // the grid takes the value from the event loop
}

// Clicks the first tab with that caption on a visible tab bar; hidden bars are passed over, as
// pages not in front may have tabs of the same name.
void ClickTab(QWidget* window, const QString& caption) {
  for (QTabBar* bar : window->findChildren<QTabBar*>())
    for (int i = 0; bar->isVisible() && i < bar->count(); ++i)
      if (Plain(bar->tabText(i)) == caption) {
        Click(bar, bar->tabRect(i).center());
        return;
      }
  throw EFailed(QStringLiteral("no tab ") + caption);
}

// The first caption names the menu in the bar, the others go to ChoosePopup. The path must not be
// empty.
void ChooseMenu(QWidget* window, const QStringList& path) {
  auto* main = qobject_cast<QMainWindow*>(window);
  QMenuBar* bar = main ? main->menuBar() : window->findChild<QMenuBar*>();
  Check(bar != nullptr, QStringLiteral("no menu bar"));
  QAction* title = ActionNamed(bar->actions(), path.front());
  Check(title != nullptr, QStringLiteral("no menu ") + path.front());
  Click(bar, bar->actionGeometry(title).center());
  // Under a heavy load a click that arrives while the window is still taking the
  // focus back from a closed box opens nothing; a user clicks again.
  if (!WaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 5000))
    Click(bar, bar->actionGeometry(title).center());
  ChoosePopup(path.mid(1));
}

// Takes each caption from the popup in front at that moment: after a click on a submenu's item
// that is the submenu. It also serves context menus that are already open.
void ChoosePopup(const QStringList& path) {
  for (const QString& caption : path) {
    QMenu* menu = nullptr;
    WaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; },
            5000);
    Check(menu != nullptr, QStringLiteral("no menu shows for ") + caption);
    Check(QTest::qWaitForWindowExposed(menu), QStringLiteral("the menu does not show"));
    QAction* action = ActionNamed(menu->actions(), caption);
    Check(action != nullptr, QStringLiteral("the menu has no item ") + caption);
    Check(action->isEnabled(), QStringLiteral("the item %1 is disabled").arg(caption));
    if (action->menu()) {
      Click(menu, menu->actionGeometry(action).center());
      // Without this wait the next round could still find the parent menu in front and look for
      // the caption there.
      WaitFor([&] { return QApplication::activePopupWidget() == action->menu(); }, 3000);
      continue;
    }
    Click(menu, menu->actionGeometry(action).center());
  }
}

// Caption as the user reads it, without mnemonics and shortcut: "Save &As...\tCtrl+S" becomes
// "Save As...". A double ampersand is parked as \x01 while the single ones go, so "A && B" becomes
// "A & B".
QString Plain(QString caption) {
  caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  caption.remove(QLatin1Char('&'));
  caption.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return caption.section(QLatin1Char('\t'), 0, 0);
}

// An invalid index has no data and reads as empty text, so callers can wait for a row that is not
// there yet.
QString CellText(const QAbstractItemView* view, int row, int column) {
  return view->model()->index(row, column).data(Qt::DisplayRole).toString();
}

// Row 0 is a valid result. Callers whose grid keeps titles in row 0 test for > 0, the others for
// >= 0.
int RowWith(const QAbstractItemView* view, int column, const QString& text) {
  for (int r = 0; r < view->model()->rowCount(); ++r)
    if (CellText(view, r, column) == text) return r;
  return -1;
}

void Shot(QWidget* window, const QString& name) {
  QTest::qWait(100);  // lets layouts and charts settle
  // A window the user sees whole: on the screen, none of it past an edge.
  if (window->isWindow() && window->screen() != nullptr) {
    const QRect screen = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    Check(screen.contains(frame), QStringLiteral("%1 (%2x%3 at %4,%5) runs past the %6x%7 screen")
                                      .arg(name)
                                      .arg(frame.width())
                                      .arg(frame.height())
                                      .arg(frame.x())
                                      .arg(frame.y())
                                      .arg(screen.width())
                                      .arg(screen.height()));
  }
  // Read after the screen check, so a window past the edge fails the command even when no pictures
  // are kept.
  const QString folder = qEnvironmentVariable("NV_E2E_SHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder + QStringLiteral("/small"));
  const QPixmap shot = window->grab();
  const QString file =
      QLatin1Char('/') + qEnvironmentVariable("NV_E2E_SHOT_PREFIX") + name + QStringLiteral(".png");
  Check(shot.save(folder + file), QStringLiteral("cannot save screenshot ") + name);
  // A copy small enough for the guide in the README: at most 560 pixels wide, 256 colours.
  const QImage small = (shot.width() > 560 ? shot.scaledToWidth(560, Qt::SmoothTransformation) : shot)
                           .toImage()
                           .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
  Check(small.save(folder + QStringLiteral("/small") + file),
        QStringLiteral("cannot save screenshot ") + name);
}

QString DataFolder() { return qEnvironmentVariable("NV_E2E_DATA"); }
QString WorkFolder() { return qEnvironmentVariable("NV_E2E_WORK"); }

// The record is filled before main runs, because building the application object there calls
// StartWatching. commands has to live until this returns.
int RunDriven(int argc, char** argv, const QString& program, const std::function<int(int, char**)>& main,
              const TCommands& commands, const std::function<bool()>& ready) {
  TDriven& d = Driven();
  d.program = program;
  d.commands = &commands;
  d.ready = ready;
  const int result = main(argc, argv);
  // The test hears how the program ended; the loop is gone with the application.
  if (d.loop) d.loop->Answer(QStringLiteral("exit %1").arg(result));
  // Ends the loop while the caller's table still exists, and not with the static record at process
  // exit.
  d.loop.reset();
  return result;
}

// For as long as it lives, looks every 50 ms for a message box, notes its text and closes it. The
// timer also fires inside the box's own loop, so it works while the code that opened the box is
// held up.
TBoxAnswerer::TBoxAnswerer(QStringList prefer, QString shot)
    : prefer_(std::move(prefer)), shot_(std::move(shot)) {
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed())
      return;
    timer_.stop();  // one box at a time: the click may run a loop of its own
    texts << box->text();
    // Only the first box is pictured; the name is cleared after use.
    if (!shot_.isEmpty()) {
      Shot(box, shot_);
      shot_.clear();
    }
    QAbstractButton* chosen = nullptr;
    // Earlier captions win: with OK and Yes preferred, a Yes/No box gets Yes. With no match the
    // default button is clicked, and without one Escape is sent.
    for (const QString& caption : prefer_)
      for (QAbstractButton* b : box->buttons())
        if (!chosen && Plain(b->text()) == caption) chosen = b;
    if (!chosen) chosen = box->defaultButton();
    if (chosen)
      Click(chosen);
    else
      Key(box, Qt::Key_Escape);
    timer_.start(50);
  });
  timer_.start(50);
}

// Waits by timer for a modal window of the class and runs the body on it once. Create it before
// the click that opens the window, as that click does not return while the window is up.
TWhenModal::TWhenModal(const char* className, std::function<void(QWidget*)> body, int ms) {
  // One look every 20 ms: 5000 ms allow 250 looks. Under 20 ms there is still one.
  auto left = std::make_shared<int>(ms / 20);
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [className, body, left, poll, seen = seen_, error = error_] {
    QWidget* window = Modal(className);
    if (window && window->windowHandle() && window->windowHandle()->isExposed()) {
      *seen = true;
      // The body runs inside a timer call, where an exception must not pass through Qt; its text
      // is kept for Rethrow().
      try {
        body(window);
      } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        try {
          Shot(window,
               QStringLiteral("failed-") + QString::fromLatin1(className).section(QLatin1Char(':'), -1));
        } catch (const std::exception&) {
        }
        // A window the body could not finish is closed as a user would.
        if (window->isVisible()) Key(window, Qt::Key_Escape);
      }
      *poll = nullptr;
    } else if (--*left > 0) {
      QTimer::singleShot(20, *poll);
    } else {
      *poll = nullptr;
    }
  };
  QTimer::singleShot(0, *poll);
}

// Call it after the wait, from the command itself, so that the body's failure becomes the
// command's. It stays silent when the window never came, which is why callers also check Seen().
void TWhenModal::Rethrow() const {
  if (!error_->isEmpty()) throw EFailed(*error_);
}

namespace {

// Line breaks are written as \r and \n, since a real one would cut the answer in two.
QString OneLine(const QStringList& texts) {
  QString line = texts.join(QStringLiteral(" | "));
  line.replace(QLatin1Char('\r'), QLatin1String("\\r"));
  line.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  return line;
}

// Throws when the title is missing, so callers can use the result as a column without a test,
// unlike that of RowWith.
int ColumnTitled(const QAbstractItemView* view, const char* title) {
  for (int c = 0; c < view->model()->columnCount(); ++c)
    if (view->model()->headerData(c, Qt::Horizontal).toString() == QLatin1String(title)) return c;
  throw EFailed(QStringLiteral("the grid has no column ") + QLatin1String(title));
}

}  // namespace

// Builds the commands for a window with a record grid and a navigator. window is called afresh by
// each command, so the table can be made before the window exists. The name pointers are kept, not
// their text: pass string literals.
TCommands RecordCommands(const std::function<QWidget*()>& window, const char* grid, const char* keyTitle,
                         const char* nameTitle, const char* navigator) {
  const auto gridOf = [window, grid] { return Child<QAbstractItemView>(window(), grid); };
  const auto rowOf = [gridOf, keyTitle](const QString& id) {
    QAbstractItemView* view = gridOf();
    return RowWith(view, ColumnTitled(view, keyTitle), id);
  };
  const auto navigatorButton = [window, navigator](const char* name) {
    return Child<QAbstractButton>(Child<QWidget>(window(), navigator), name);
  };
  TCommands commands;
  commands[QStringLiteral("select")] = [=](const QStringList& args) {
    Check(args.size() == 1, QStringLiteral("select <id>"));
    // Searched in the model, which works even while the grid is hidden behind the form.
    const int row = rowOf(args[0]);
    Check(row >= 0, QStringLiteral("the grid shows no record ") + args[0]);
    QAbstractItemView* view = gridOf();
    // The records as a table ("View Table as Datasheet") when the form shows.
    if (!view->isVisible())
      if (auto* table = window()->findChild<QAbstractButton*>(QStringLiteral("TableViewBtn"));
          table && table->isVisible())
        Click(table);
    const QModelIndex cell = view->model()->index(row, ColumnTitled(view, keyTitle));
    ClickCell(view, cell);
    // A list still refreshing may miss the click: it is clicked again, as a user would.
    if (!WaitFor([&] { return view->currentIndex().row() == row; }, 2000)) ClickCell(view, cell);
    Check(WaitFor([&] { return view->currentIndex().row() == row; }, 5000),
          QStringLiteral("the record %1 is not the current one").arg(args[0]));
    return QString();
  };
  commands[QStringLiteral("type-name")] = [=](const QStringList& args) {
    TBoxAnswerer boxes;
    auto* name = Child<QLineEdit>(window(), "EditName");
    // The record's fields show in the form view ("View Table as Form").
    if (!name->isVisible())
      if (auto* form = window()->findChild<QAbstractButton*>(QStringLiteral("FormViewBtn"));
          form && form->isVisible())
        Click(form);
    Type(name, args.join(QLatin1Char(' ')));
    return OneLine(boxes.texts);
  };
  // The navigator's buttons: edit, post, cancel.
  for (const auto& [command, button] : {std::pair{"edit", "nbEdit"}, std::pair{"post", "nbPost"},
                                        std::pair{"cancel", "nbCancel"}, std::pair{"refresh", "nbRefresh"}}) {
    // button is copied by name because a structured binding could not be captured by default
    // before C++20. An optional argument names a picture of the first box.
    commands[QLatin1String(command)] = [=, button = button](const QStringList& args) {
      TBoxAnswerer boxes({QStringLiteral("OK"), QStringLiteral("Yes")}, args.value(0));
      Click(navigatorButton(button));
      // Leaves time for a box that opens only after the click has returned; the answerer looks
      // every 50 ms.
      Wait(100);
      return OneLine(boxes.texts);
    };
  }
  commands[QStringLiteral("grid-name")] = [=](const QStringList& args) {
    Check(args.size() == 1, QStringLiteral("grid-name <id>"));
    const int row = rowOf(args[0]);
    QAbstractItemView* view = gridOf();
    // A record that is not in the grid gives an empty answer and no failure, so a test can ask
    // whether it is gone.
    return row < 0 ? QString() : CellText(view, row, ColumnTitled(view, nameTitle));
  };
  // What the navigator shows: Post is offered while a record is edited.
  commands[QStringLiteral("state")] = [=](const QStringList&) {
    return navigatorButton("nbPost")->isEnabled() ? QStringLiteral("edit") : QStringLiteral("browse");
  };
  commands[QStringLiteral("shot")] = [=](const QStringList& args) {
    Check(args.size() == 1, QStringLiteral("shot <name>"));
    Shot(window(), args[0]);
    return QString();
  };
  // The boxes that show within a second (or that show already, unasked).
  commands[QStringLiteral("boxes")] = [=](const QStringList&) {
    TBoxAnswerer boxes;
    Wait(1000);
    return OneLine(boxes.texts);
  };
  return commands;
}

// Fills in the New Database dialog from the File menu and returns the texts of the boxes that
// showed. The answerer and the dialog's handler must both exist before ChooseMenu, which is held
// up until the dialog closes.
QString NewTables(QWidget* window, bool generate, const QString& alias, const QString& path) {
  TBoxAnswerer boxes;
  const QString program = QApplication::applicationName().toLower();
  TWhenModal dialog("nv::TNewDatabaseForm", [&](QWidget* d) {
    Type(Child<QLineEdit>(d, "PathEdit"), path);
    Type(Child<QLineEdit>(d, "AliasEdit"), alias);
    Click(Child<QAbstractButton>(d, generate ? "GenerateTablesRadioButton" : "CreateAliasRadioButton"));
    Shot(d, QStringLiteral("%1-new-tables-%2")
                .arg(program, generate ? QStringLiteral("generate") : QStringLiteral("alias-only")));
    Click(Child<QAbstractButton>(d, "OKBtn"));
  });
  ChooseMenu(window, {QStringLiteral("File"), QStringLiteral("New Tables...")});
  WaitFor([&] { return dialog.Seen() && QApplication::activeModalWidget() == nullptr; }, 60000);
  // Comes before the later check so that a failure inside the dialog is reported with its own
  // cause.
  dialog.Rethrow();
  Check(dialog.Seen(), QStringLiteral("no New Database dialog"));
  return OneLine(boxes.texts);
}

// Picks the alias in the Link Tables dialog, then checks the result in the window itself: for the
// alias "demo" the label has to read "Alias: demo".
void LinkTables(QWidget* window, const QString& alias, const char* aliasLabel, const QString& shot) {
  TWhenModal link("nv::TLinkTablesForm", [&](QWidget* dialog) {
    auto* aliases = Child<QAbstractItemView>(dialog, "AliasesGrid");
    const int row = RowWith(aliases, 0, alias);
    Check(row >= 0, QStringLiteral("the alias %1 is not offered").arg(alias));
    ClickCell(aliases, aliases->model()->index(row, 0));
    Shot(dialog, shot);
    Click(Child<QAbstractButton>(dialog, "OKButton"));
  });
  ChooseMenu(window, {QStringLiteral("File"), QStringLiteral("Link Tables...")});
  WaitFor([&] { return link.Seen() && QApplication::activeModalWidget() == nullptr; }, 60000);
  link.Rethrow();
  Check(link.Seen(), QStringLiteral("no Link Tables dialog"));
  const QString status = Child<QLabel>(window, aliasLabel)->text().trimmed();
  Check(status == QStringLiteral("Alias: ") + alias, QStringLiteral("the window shows ") + status);
}

TCommands DatabaseCommands(const std::function<QWidget*()>& window, const char* aliasLabel) {
  TCommands commands;
  // The words were split at blanks, so neither the alias nor the path can hold one: a path with a
  // blank makes four words and is refused.
  commands[QStringLiteral("new-tables")] = [=](const QStringList& args) {
    Check(
        args.size() == 3 && (args[0] == QLatin1String("generate") || args[0] == QLatin1String("alias-only")),
        QStringLiteral("new-tables generate|alias-only <alias> <path>"));
    return NewTables(window(), args[0] == QLatin1String("generate"), args[1], args[2]);
  };
  commands[QStringLiteral("link-tables")] = [=](const QStringList& args) {
    Check(args.size() == 1, QStringLiteral("link-tables <alias>"));
    LinkTables(window(), args[0], aliasLabel,
               QApplication::applicationName().toLower() + QStringLiteral("-link-tables"));
    return QString();
  };
  return commands;
}

}  // namespace e2e
