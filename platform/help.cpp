#include "platform/help.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/helphtml.h"
#include "platform/helpwindow.h"
#include "syslib/hostservices.h"

namespace nv {

namespace {

QString& FolderOverride() {
  static QString folder;
  return folder;
}

THelpOpener& Opener() {
  static THelpOpener opener;
  return opener;
}

QString& ProgramHelpFileSetting() {
  static QString file;
  return file;
}

// The control F1 was pressed on, while its help is being opened.
QPointer<QWidget>& F1Control() {
  static QPointer<QWidget> control;
  return control;
}

// Names the control F1 was pressed on for as long as its help is opened.
struct TF1Origin {
  explicit TF1Origin(QWidget* control) { F1Control() = control; }
  ~TF1Origin() { F1Control() = nullptr; }
  TF1Origin(const TF1Origin&) = delete;
  TF1Origin& operator=(const TF1Origin&) = delete;
};

// The control help is asked from: the one F1 was pressed on, else the focused
// one, else that of the dialog that runs (whose window need not be active).
QWidget* HelpOrigin() {
  if (F1Control()) return F1Control();
  if (QWidget* focus = QApplication::focusWidget()) return focus;
  QWidget* window = QApplication::activeModalWidget();
  if (window == nullptr) window = QApplication::activeWindow();
  if (window == nullptr) return nullptr;
  return window->focusWidget() != nullptr ? window->focusWidget() : window;
}

// Anchors that name a help context: "<book of a help file>-<topic>".
const QRegularExpression& ContextAnchorPattern() {
  static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_]+-[0-9]+$"));
  return pattern;
}

int PositiveContext(const QObject* object) {
  if (object == nullptr) return 0;
  const QVariant v = object->property("HelpContext");
  return v.isValid() ? std::max(v.toInt(), 0) : 0;
}

bool HasContextInWindow(QWidget* control) {
  for (QWidget* w = control; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
    if (PositiveContext(w) > 0) return true;
    if (auto* menu = qobject_cast<QMenu*>(w); menu != nullptr && PositiveContext(menu->activeAction()) > 0)
      return true;
  }
  return false;
}

// The window's own Help button, when it shows one.
QAbstractButton* HelpButtonOf(QWidget* window) {
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
    if ((b->objectName() == QLatin1String("HelpBtn") || b->objectName() == QLatin1String("HelpButton")) &&
        b->isVisible() && b->isEnabled() && b->window() == window)
      return b;
  return nullptr;
}

// F1 for whatever the focused control and the shortcuts did not take: the key
// is first delivered as usual, from the control up to its window; only when
// nobody accepted it does the control's help open.
// Opens the help of a control as F1 does: the window's Help button when the
// window gives its controls no context, else the control's own help.
void OpenHelpOf(QWidget* control) {
  const TF1Origin origin(control);
  QAbstractButton* helpButton = HasContextInWindow(control) ? nullptr : HelpButtonOf(control->window());
  if (helpButton != nullptr) {
    helpButton->click();
  } else {
    const TContextHelp help = ContextHelpOf(control);
    ShowHelpTopic(help.helpFile, help.topic);
  }
}

class TContextHelpKey final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The title bar's "?" asks the application for "What's This?" mode, in
    // which nothing of ours answers a click: it opens the help of the window's
    // focused control at once instead, as F1 does.
    if (event->type() == QEvent::EnterWhatsThisMode && watched == qApp) {
      QWidget* window = QApplication::activeModalWidget();
      if (window == nullptr) window = QApplication::activeWindow();
      if (window != nullptr) {
        QPointer<QWidget> control(window->focusWidget() != nullptr ? window->focusWidget() : window);
        QTimer::singleShot(0, qApp, [control] {
          if (control) OpenHelpOf(control);
        });
      }
      return true;
    }
    if (delivering_ || event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
    auto* control = static_cast<QWidget*>(watched);
    QPointer<QWidget> alive(control);
    delivering_ = true;
    key->accept();
    QCoreApplication::sendEvent(control, key);
    delivering_ = false;
    if (!key->isAccepted() && alive) OpenHelpOf(control);
    key->accept();
    return true;
  }

 private:
  bool delivering_ = false;
};

}  // namespace

QString HelpFolder() {
  if (!FolderOverride().isEmpty()) return FolderOverride();
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/norv/help");
}

void SetHelpFolder(const QString& folder) { FolderOverride() = folder; }

bool IsInHelpFolder(const QString& path) {
  const QString folder = QDir::cleanPath(QFileInfo(HelpFolder()).absoluteFilePath());
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(folder + QLatin1Char('/'));
}

THelpFile ReadHelpFile(const QString& path) {
  THelpFile file;
  const auto refuse = [&file](const QString& why) {
    file.refusal = why;
    return file;
  };
  // Where the path leads once its links are followed: a file there may only be
  // read when it lies in the help folder.
  const QString folder = QFileInfo(HelpFolder()).canonicalFilePath();
  const QString real = QFileInfo(path).canonicalFilePath();
  if (!IsInHelpFolder(path) || (!real.isEmpty() && (folder.isEmpty() || !real.startsWith(folder + '/'))))
    return refuse(QStringLiteral("it lies outside the help folder"));
  if (real.isEmpty()) return refuse(QStringLiteral("it does not exist"));
  // Opened without waiting: a FIFO would block a plain open until a writer came.
  const int fd = ::open(QFile::encodeName(real).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return refuse(QString::fromLocal8Bit(std::strerror(errno)));
  const struct TClose {
    int fd;
    ~TClose() { ::close(fd); }
  } close{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return refuse(QString::fromLocal8Bit(std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) return refuse(QStringLiteral("it is not a regular file"));
  const auto tooLarge = [&] {
    return refuse(QStringLiteral("it is larger than %1 MB").arg(kMaxHelpFileBytes / (1024 * 1024)));
  };
  if (info.st_size > kMaxHelpFileBytes) return tooLarge();
  // At most one byte more than the limit is read, however the file grows meanwhile.
  file.bytes.resize(static_cast<qsizetype>(info.st_size) + 1);
  qsizetype read = 0;
  while (read < file.bytes.size()) {
    const ssize_t n = ::read(fd, file.bytes.data() + read, static_cast<size_t>(file.bytes.size() - read));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    if (n == 0) break;
    read += n;
    if (read == file.bytes.size() && read <= kMaxHelpFileBytes) file.bytes.resize(read + 1);
  }
  if (read > kMaxHelpFileBytes) {
    file.bytes.clear();
    return tooLarge();
  }
  file.bytes.truncate(read);
  return file;
}

void SetHelpOpener(THelpOpener opener) { Opener() = std::move(opener); }

QString HelpBook(const QString& helpFile) {
  const QString book = QFileInfo(QString(helpFile).replace('\\', '/')).completeBaseName().toLower();
  if (book.isEmpty() || book.startsWith('.') || book.contains('/')) return {};
  return book;
}

QString HelpAnchor(const QString& helpFile, int topic) {
  const QString book = HelpBook(helpFile);
  return book.isEmpty() ? QString() : book + '-' + QString::number(topic);
}

THelpIndex THelpIndex::Read(const QString& folder) {
  THelpIndex index;
  const QDir root(folder);
  // Sorted, so that the first holder of a duplicated anchor is the same on every machine.
  for (const QString& book : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    const QDir dir(root.filePath(book));
    for (const QString& name : dir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
      TPage page;
      page.path = QDir::cleanPath(dir.absoluteFilePath(name));
      page.book = book;
      const THelpFile file = ReadHelpFile(page.path);
      if (!file.refusal.isEmpty()) continue;
      const QString text = QString::fromUtf8(file.bytes);
      page.title = HtmlTitle(text);
      ForEachHtmlTag(text, [&page](const THtmlTag& tag) {
        if (tag.closing) return;
        if (tag.Is("a"))
          if (const QString name = HtmlAttribute(tag.attributes, u"name"); !name.isEmpty())
            page.anchors << name;
        if (const QString id = HtmlAttribute(tag.attributes, u"id"); !id.isEmpty()) page.anchors << id;
      });
      const int at = static_cast<int>(index.pages.size());
      for (const QString& a : page.anchors)
        if (ContextAnchorPattern().match(a).hasMatch()) index.anchorPage.emplace(a, at);
      index.pages.push_back(std::move(page));
    }
  }
  return index;
}

const THelpIndex::TPage* THelpIndex::Page(const QString& path) const {
  const QString clean = QDir::cleanPath(path);
  for (const TPage& page : pages)
    if (page.path == clean) return &page;
  return nullptr;
}

QUrl HelpTopicUrl(const QString& helpFile, int topic) {
  const QString book = HelpBook(helpFile);
  if (book.isEmpty()) return {};
  if (topic == 0) {
    const QString contents = QDir(HelpFolder()).filePath(book + "/index.html");
    return QFileInfo(contents).isFile() ? QUrl::fromLocalFile(QDir::cleanPath(contents)) : QUrl();
  }
  const THelpIndex index = THelpIndex::Read(HelpFolder());
  const auto it = index.anchorPage.find(HelpAnchor(helpFile, topic));
  if (it == index.anchorPage.end()) return {};
  QUrl url = QUrl::fromLocalFile(index.pages[static_cast<std::size_t>(it->second)].path);
  url.setFragment(it->first);
  return url;
}

QStringList FocusHelpPlaces() {
  QStringList places;
  QWidget* focus = HelpOrigin();
  if (focus == nullptr) return places;
  QWidget* window = focus->window();
  for (QWidget* w = focus; w != nullptr && w != window; w = w->parentWidget())
    if (!w->objectName().isEmpty()) places << w->objectName();
  for (const QStackedWidget* stack : window->findChildren<QStackedWidget*>())
    if (stack->isVisible() && stack->currentWidget() != nullptr &&
        !stack->currentWidget()->objectName().isEmpty())
      places << stack->currentWidget()->objectName();
  if (!window->objectName().isEmpty()) places << window->objectName();
  return places;
}

bool ShowHelpTopic(const QString& helpFile, int topic, const QStringList& places) {
  QUrl url = HelpTopicUrl(helpFile, topic);
  // A topic that no page holds still opens its book rather than nothing.
  if (url.isEmpty()) url = HelpTopicUrl(helpFile, 0);
  if (!url.isEmpty()) {
    const QStringList where = places.isEmpty() ? FocusHelpPlaces() : places;
    if (Opener() ? Opener()(url, where) : THelpWindow::Instance()->Open(url, where)) return true;
  }
  Host().MessageBox(kNoHelpText, Host().ApplicationTitle(), mkInformation, false);
  return false;
}

QString ProgramHelpFile() {
  if (!ProgramHelpFileSetting().isEmpty()) return ProgramHelpFileSetting();
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".hlp";
}

void SetProgramHelpFile(const QString& helpFile) { ProgramHelpFileSetting() = helpFile; }

TContextHelp ContextHelpOf(QWidget* control) {
  TContextHelp help;
  for (QWidget* w = control; w != nullptr; w = w->parentWidget()) {
    if (help.topic == 0) {
      if (auto* menu = qobject_cast<QMenu*>(w)) {
        help.topic = PositiveContext(menu->activeAction());
        if (help.topic == 0) help.topic = PositiveContext(menu->menuAction());
      }
      if (help.topic == 0) help.topic = PositiveContext(w);
    }
    if (help.helpFile.isEmpty()) help.helpFile = w->property("HelpFile").toString();
  }
  if (help.helpFile.isEmpty()) help.helpFile = ProgramHelpFile();
  return help;
}

void InstallContextHelp() {
  static QPointer<TContextHelpKey> installed;
  if (installed || qApp == nullptr) return;
  installed = new TContextHelpKey(qApp);
  qApp->installEventFilter(installed);
}

}  // namespace nv
