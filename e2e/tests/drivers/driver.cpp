#include "e2e/tests/drivers/driver.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QDir>
#include <QPushButton>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include "dbcomponents/dbgrid.h"
#include "platform/dataset.h"
#include "platform/programapplication.h"

namespace e2e {

namespace {

// Keeps every shared library loaded so far loaded to the end of the process:
// the OpenGL driver is unloaded when the display closes, and the leak checker
// at exit could neither name its frames nor match them with the suppressions.
// The plug-ins (below the plug-in root) keep their own loading and unloading.
void PinLoadedLibraries() {
  static const QByteArray plugins = qgetenv("NV_PLUGIN_ROOT");
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' &&
            (plugins.isEmpty() || !QByteArray(info->dlpi_name).startsWith(plugins)))
          dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

void Answer(const QString& text) {
  std::printf("e2e %s\n", qPrintable(text));
  std::fflush(stdout);
}

// Reads the commands from standard input and runs each in the event loop.
class TCommandLoop {
 public:
  explicit TCommandLoop(const TCommands& commands)
      : commands_(commands), notifier_(0, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { Read(); });
  }

 private:
  void Read() {
    char chunk[4096];
    const ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n <= 0) {  // the test ended: nothing more will come
      notifier_.setEnabled(false);
      return;
    }
    buffer_.append(chunk, n);
    for (qsizetype end; (end = buffer_.indexOf('\n')) >= 0;) {
      const QString line = QString::fromUtf8(buffer_.left(end)).trimmed();
      buffer_.remove(0, end + 1);
      if (!line.isEmpty()) QTimer::singleShot(0, [this, line] { Run(line); });
    }
  }
  void Run(const QString& line) {
    QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString name = words.takeFirst();
    const auto command = commands_.find(name);
    PinLoadedLibraries();
    try {
      Check(command != commands_.end(), QStringLiteral("unknown command"));
      const QString result = command->second(words);
      Answer(QStringLiteral("ok ") + name + (result.isEmpty() ? QString() : QLatin1Char(' ') + result));
    } catch (const EBusy&) {
      Answer(QStringLiteral("busy ") + name);
    } catch (const std::exception& e) {
      Answer(QStringLiteral("fail ") + name + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
  }

  const TCommands& commands_;
  QSocketNotifier notifier_;
  QByteArray buffer_;
};

}  // namespace

bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return done();
    QTest::qWait(20);
  }
  return true;
}

void Shot(QWidget* window, const QString& name) {
  QTest::qWait(100);  // lets layouts and charts settle
  const QString folder = qEnvironmentVariable("NV_E2E_SHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder + QStringLiteral("/small"));
  const QPixmap shot = window->grab();
  const QString file = QLatin1Char('/') + name + QStringLiteral(".png");
  Check(shot.save(folder + file), QStringLiteral("cannot save screenshot ") + name);
  // A copy small enough for the guide in the README: at most 560 pixels wide, 256 colours.
  const QImage small = (shot.width() > 560 ? shot.scaledToWidth(560, Qt::SmoothTransformation) : shot)
                           .toImage()
                           .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
  Check(small.save(folder + QStringLiteral("/small") + file),
        QStringLiteral("cannot save screenshot ") + name);
}

QString DataFolder() { return qEnvironmentVariable("NV_E2E_DATA"); }

int RunDriven(int& argc, char** argv, const QString& title,
              const std::function<void(nv::TProgramApplication&)>& body, const TCommands& commands,
              const std::function<bool()>& ready) {
  std::unique_ptr<TCommandLoop> loop;
  auto watch = std::make_shared<std::function<void()>>();
  *watch = [&, watch] {
    if (!ready()) {
      QTimer::singleShot(50, *watch);
      return;
    }
    loop = std::make_unique<TCommandLoop>(commands);
    Answer(QStringLiteral("ready"));
  };
  const int result = nv::RunProgram(argc, argv, title, [&](nv::TProgramApplication& app) {
    QTimer::singleShot(0, *watch);
    body(app);
    loop.reset();
  });
  *watch = nullptr;
  return result;
}

}  // namespace e2e

namespace e2e {

TBoxAnswerer::TBoxAnswerer(QList<QMessageBox::StandardButton> prefer) : prefer_(std::move(prefer)) {
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    texts << box->text();
    for (QMessageBox::StandardButton b : prefer_)
      if (QAbstractButton* button = box->button(b)) {
        button->click();
        return;
      }
    if (box->defaultButton() != nullptr)
      box->defaultButton()->click();
    else
      box->reject();
  });
  timer_.start(50);
}

namespace {

QString OneLine(const QStringList& texts) {
  QString line = texts.join(QStringLiteral(" | "));
  line.replace(QLatin1Char('\r'), QLatin1String("\\r"));
  line.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  return line;
}

// The grid row that shows the record whose key field holds id, or -1.
int RowOf(nv::TDBGrid* grid, const char* keyField, const QString& id) {
  nv::TDataSet* data = grid->DataSet();
  const nv::TField* key = data ? data->FindField(QLatin1String(keyField)) : nullptr;
  Check(key != nullptr, QStringLiteral("the grid shows no ") + QLatin1String(keyField));
  for (int row = 0; row < grid->Model()->rowCount(); ++row)
    if (data->ValueAt(row, key->Index()).toString() == id) return row;
  return -1;
}

int ColumnOf(nv::TDBGrid* grid, const char* field) {
  for (int column = 0; column < grid->Model()->columnCount(); ++column)
    if (const nv::TField* f = grid->Model()->FieldOfColumn(column);
        f && f->FieldName().compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
      return column;
  return 0;
}

}  // namespace

TCommands RecordCommands(const std::function<QWidget*()>& window, const char* grid, const char* keyField,
                         const char* nameField, const char* navigator) {
  const auto gridOf = [window, grid] { return Child<nv::TDBGrid>(window(), grid); };
  TCommands commands;
  commands[QStringLiteral("select")] = [=](const QStringList& args) {
    Check(args.size() == 1, QStringLiteral("select <id>"));
    nv::TDBGrid* view = gridOf();
    const int row = RowOf(view, keyField, args[0]);
    Check(row >= 0, QStringLiteral("the grid shows no record ") + args[0]);
    // A click on the first cell of the row in sight.
    for (int column = 0; column < view->Model()->columnCount(); ++column) {
      const QRect cell = view->visualRect(view->Model()->index(row, column));
      if (!cell.isEmpty() && view->viewport()->rect().contains(cell.center())) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        return QString();
      }
    }
    const QRect first = view->visualRect(view->Model()->index(row, 0));
    Check(false,
          QStringLiteral("the row of record %1 is not in sight (row %2 at %3,%4 %5x%6; view %7x%8, %9)")
              .arg(args[0])
              .arg(row)
              .arg(first.x())
              .arg(first.y())
              .arg(first.width())
              .arg(first.height())
              .arg(view->viewport()->width())
              .arg(view->viewport()->height())
              .arg(view->isVisible() ? "shown" : "hidden"));
    return QString();
  };
  commands[QStringLiteral("type-name")] = [=](const QStringList& args) {
    QWidget* main = window();
    auto* edit = Child<QLineEdit>(main, "EditName");
    // Without a window manager the window is raised and activated by hand.
    main->raise();
    main->activateWindow();
    QApplication::setActiveWindow(main);
    WaitFor([main] { return main->isActiveWindow(); }, 2000);
    TBoxAnswerer boxes;
    // A click into the field and Ctrl+A, as a user replaces its text.
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
    WaitFor([edit] { return edit->hasFocus(); }, 2000);
    Check(edit->hasFocus(), QStringLiteral("the name field takes no focus"));
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, args.join(QLatin1Char(' ')));
    return OneLine(boxes.texts);
  };
  // The navigator's buttons: edit, post, cancel.
  for (const auto& [command, button] :
       {std::pair{"edit", "nbEdit"}, std::pair{"post", "nbPost"}, std::pair{"cancel", "nbCancel"}}) {
    commands[QLatin1String(command)] = [=, button = button](const QStringList&) {
      TBoxAnswerer boxes;
      auto* bar = Child<QWidget>(window(), navigator);
      QTest::mouseClick(Child<QAbstractButton>(bar, button), Qt::LeftButton);
      return OneLine(boxes.texts);
    };
  }
  commands[QStringLiteral("grid-name")] = [=](const QStringList& args) {
    Check(args.size() == 1, QStringLiteral("grid-name <id>"));
    nv::TDBGrid* view = gridOf();
    const int row = RowOf(view, keyField, args[0]);
    return row < 0 ? QString()
                   : view->Model()->index(row, ColumnOf(view, nameField)).data(Qt::DisplayRole).toString();
  };
  commands[QStringLiteral("state")] = [=](const QStringList&) {
    const nv::TDataSetState state = gridOf()->DataSet()->State();
    return state == nv::TDataSetState::Edit ? QStringLiteral("edit") : QStringLiteral("browse");
  };
  commands[QStringLiteral("shot")] = [=](const QStringList& args) {
    Check(args.size() == 1, QStringLiteral("shot <name>"));
    Shot(window(), args[0]);
    return QString();
  };
  return commands;
}

}  // namespace e2e
