#include "platform/helpwindow.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/helphtml.h"
#include "platform/screenfit.h"

namespace nv {

namespace {

QPointer<THelpWindow>& Window() {
  static QPointer<THelpWindow> window;
  return window;
}

// Widgets go before the application object does.
void DeleteWindow() { delete Window().data(); }

QString ReadText(const QString& path) { return QString::fromUtf8(ReadHelpFile(path).bytes); }

// The largest picture a page may show, decoded (a small file may unpack to a
// huge image).
constexpr int kMaxPictureMegabytes = 64;

// What stands in the page for a picture that is not shown.
QImage NotAvailablePicture() {
  QImage image(132, 22, QImage::Format_RGB32);
  image.fill(QColor(0xf0, 0xf0, 0xf0));
  QPainter painter(&image);
  painter.setPen(QColor(0x80, 0x80, 0x80));
  painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
  painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("not available"));
  return image;
}

// The browser of the help window: every page, picture and style sheet comes
// through ReadHelpFile, so that nothing else is read, and a page nested too
// deeply to be laid out is shown as its plain text. A resource the gate
// refuses is shown as "not available" in its place.
class THelpBrowser final : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;

  QVariant loadResource(int type, const QUrl& name) override {
    // A page's own resources are named relative to it.
    const QUrl url = name.isRelative() ? source().resolved(name) : name;
    THelpFile file = url.isLocalFile() ? ReadHelpFile(url.toLocalFile())
                                       : THelpFile{{}, QStringLiteral("it is not a file of the help")};
    switch (type) {
      case QTextDocument::ImageResource: {
        if (file.refusal.isEmpty()) {
          QBuffer buffer(&file.bytes);
          QImageReader reader(&buffer);
          reader.setAllocationLimit(kMaxPictureMegabytes);
          const QImage image = reader.read();
          if (!image.isNull()) return QPixmap::fromImage(image);
        }
        return QPixmap::fromImage(NotAvailablePicture());
      }
      case QTextDocument::StyleSheetResource:
        // Never a null value: the document would then read the file itself.
        return file.refusal.isEmpty() ? QString::fromUtf8(file.bytes) : QStringLiteral("/* not available */");
      default:
        break;
    }
    if (!file.refusal.isEmpty())
      return QStringLiteral("<p><b>This page is not available:</b> %1.</p><p>%2</p>")
          .arg(file.refusal.toHtmlEscaped(), url.toDisplayString(QUrl::PreferLocalFile).toHtmlEscaped());
    const QString html = QString::fromUtf8(file.bytes);
    const THtmlNesting nesting = HtmlNesting(html);
    if (nesting.elements <= kMaxHelpPageNesting && nesting.tables <= kMaxHelpTableNesting) return html;
    return QStringLiteral(
               "<p><i>This page is nested too deeply to be laid out; here is its text.</i></p><p>") +
           HtmlText(html).toHtmlEscaped() + QStringLiteral("</p>");
  }
};

// The browser's document: it asks every resource of the browser's gate and
// keeps the answers by kind and name. (A document's own cache keeps one answer
// a name for every kind: a style sheet's answer would then reach a picture of
// the same name, which the picture handler cannot use and reads from the file
// itself.)
class THelpDocument final : public QTextDocument {
 public:
  explicit THelpDocument(THelpBrowser* browser) : QTextDocument(browser), browser_(browser) {}

  void clear() override {
    answers_.clear();
    QTextDocument::clear();
  }

 protected:
  QVariant loadResource(int type, const QUrl& name) override {
    const QString key = QString::number(type) + QLatin1Char(' ') + name.toString();
    auto it = answers_.find(key);
    if (it == answers_.end()) it = answers_.insert(key, browser_->loadResource(type, name));
    return *it;
  }

 private:
  THelpBrowser* browser_;
  QHash<QString, QVariant> answers_;
};

QString WithoutFragment(const QUrl& url) { return QDir::cleanPath(url.toLocalFile()); }

QToolButton* ToolButton(QWidget* parent, const char* name, const QString& text, QStyle::StandardPixmap icon) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setText(text);
  button->setIcon(parent->style()->standardIcon(icon));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  return button;
}

}  // namespace

THelpWindow* THelpWindow::Instance() {
  if (!Window()) {
    static const bool cleanup = [] {
      qAddPostRoutine(DeleteWindow);
      return true;
    }();
    (void)cleanup;
    Window() = new THelpWindow;
  }
  return Window();
}

THelpWindow::THelpWindow() : QWidget(nullptr, Qt::Window) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Help"));
  // The program ends with its own windows: an open help window closes with it.
  setAttribute(Qt::WA_QuitOnClose, false);
  FitOnScreen(this, QSize(940, 680));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* bar = new QHBoxLayout;
  BackBtn = ToolButton(this, "BackBtn", QStringLiteral("&Back"), QStyle::SP_ArrowBack);
  ForwardBtn = ToolButton(this, "ForwardBtn", QStringLiteral("&Forward"), QStyle::SP_ArrowForward);
  ContentsBtn = ToolButton(this, "ContentsBtn", QStringLiteral("&Contents"), QStyle::SP_DirHomeIcon);
  for (QToolButton* b : {BackBtn, ForwardBtn, ContentsBtn}) bar->addWidget(b);
  bar->addStretch();
  layout->addLayout(bar);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(QStringLiteral("HelpSplitter"));
  NavigationTabs = new QTabWidget(splitter);
  NavigationTabs->setObjectName(QStringLiteral("NavigationTabs"));
  ContentsTree = new QTreeWidget(NavigationTabs);
  ContentsTree->setObjectName(QStringLiteral("ContentsTree"));
  ContentsTree->setHeaderHidden(true);
  NavigationTabs->addTab(ContentsTree, QStringLiteral("Contents"));

  auto* searchPage = new QWidget(NavigationTabs);
  searchPage->setObjectName(QStringLiteral("SearchPage"));
  auto* searchLayout = new QVBoxLayout(searchPage);
  auto* searchRow = new QHBoxLayout;
  auto* searchLabel = new QLabel(QStringLiteral("&Words:"), searchPage);
  SearchEdit = new QLineEdit(searchPage);
  SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
  SearchEdit->setClearButtonEnabled(true);
  searchLabel->setBuddy(SearchEdit);
  auto* findBtn = new QPushButton(QStringLiteral("Find"), searchPage);
  findBtn->setObjectName(QStringLiteral("FindBtn"));
  searchRow->addWidget(searchLabel);
  searchRow->addWidget(SearchEdit, 1);
  searchRow->addWidget(findBtn);
  SearchResults = new QListWidget(searchPage);
  SearchResults->setObjectName(QStringLiteral("SearchResults"));
  searchLayout->addLayout(searchRow);
  searchLayout->addWidget(SearchResults, 1);
  NavigationTabs->addTab(searchPage, QStringLiteral("Search"));

  auto* browser = new THelpBrowser(splitter);
  browser->setDocument(new THelpDocument(browser));
  Browser = browser;
  Browser->setObjectName(QStringLiteral("HelpBrowser"));
  // Links are followed here (FollowLink), so that none leads out of the help
  // unless to the desktop's browser or mail program.
  Browser->setOpenLinks(false);
  splitter->addWidget(NavigationTabs);
  splitter->addWidget(Browser);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({300, 640});
  layout->addWidget(splitter, 1);
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);
  layout->addWidget(StatusBar);

  BackBtn->setEnabled(false);
  ForwardBtn->setEnabled(false);
  connect(BackBtn, &QToolButton::clicked, Browser, &QTextBrowser::backward);
  connect(ForwardBtn, &QToolButton::clicked, Browser, &QTextBrowser::forward);
  connect(Browser, &QTextBrowser::backwardAvailable, BackBtn, &QToolButton::setEnabled);
  connect(Browser, &QTextBrowser::forwardAvailable, ForwardBtn, &QToolButton::setEnabled);
  connect(ContentsBtn, &QToolButton::clicked, this, [this] {
    NavigationTabs->setCurrentWidget(ContentsTree);
    Browser->setSource(QUrl::fromLocalFile(QDir(HelpFolder()).filePath(book_ + "/index.html")));
  });
  connect(Browser, &QTextBrowser::anchorClicked, this, &THelpWindow::FollowLink);
  // An entry without a page of its own only groups its children.
  const auto openItem = [this](QTreeWidgetItem* item) {
    const QUrl url = item->data(0, Qt::UserRole).toUrl();
    if (url.isValid()) FollowLink(url);
  };
  connect(ContentsTree, &QTreeWidget::itemActivated, this, openItem);
  connect(ContentsTree, &QTreeWidget::itemClicked, this, openItem);
  // The contents follow the page shown, however it was reached.
  connect(Browser, &QTextBrowser::sourceChanged, this, [this](const QUrl& url) {
    const QString page = WithoutFragment(url);
    QTreeWidgetItem* shown = nullptr;
    for (QTreeWidgetItemIterator it(ContentsTree); *it != nullptr && shown == nullptr; ++it)
      if (WithoutFragment((*it)->data(0, Qt::UserRole).toUrl()) == page) shown = *it;
    const QSignalBlocker block(ContentsTree);
    ContentsTree->setCurrentItem(shown);
    if (shown == nullptr) ContentsTree->clearSelection();
  });
  const auto search = [this] { Search(SearchEdit->text()); };
  connect(SearchEdit, &QLineEdit::returnPressed, this, search);
  connect(findBtn, &QPushButton::clicked, this, search);
  connect(SearchResults, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { OpenSearchResult(SearchResults->row(item)); });
  connect(SearchResults, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { OpenSearchResult(SearchResults->row(item)); });
}

void THelpWindow::ShowBook(const QString& book) {
  book_ = book;
  plain_text_.clear();
  ContentsTree->clear();
  SearchResults->clear();
  const QString contents = QDir(HelpFolder()).filePath(book + "/index.html");
  const QString text = ReadText(contents);
  const QString bookTitle = HtmlTitle(text);
  setWindowTitle(bookTitle.isEmpty() ? QStringLiteral("Help") : bookTitle);

  // The contents are the nested lists of the book's index page: an item a
  // list entry, titled and linked by the entry's first link (or its text). An
  // entry's text ends at the next list or entry tag.
  struct TEntry {
    QTreeWidgetItem* item = nullptr;
    qsizetype start = 0;
    QString href;
    qsizetype linkStart = -1, linkEnd = -1;
  } entry;
  const QUrl base = QUrl::fromLocalFile(contents);
  const auto finish = [&](qsizetype end) {
    if (entry.item == nullptr) return;
    const bool linked = entry.linkEnd >= 0;
    entry.item->setText(
        0, HtmlText(linked ? QStringView(text).mid(entry.linkStart, entry.linkEnd - entry.linkStart)
                           : QStringView(text).mid(entry.start, end - entry.start)));
    entry.item->setToolTip(0, entry.item->text(0));
    if (linked) entry.item->setData(0, Qt::UserRole, base.resolved(QUrl(entry.href)));
    entry = TEntry();
  };
  std::vector<QTreeWidgetItem*> levels;  // the last item made at each level
  int depth = 0;
  ForEachHtmlTag(text, [&](const THtmlTag& tag) {
    const bool list = tag.Is("ul");
    if (list || tag.Is("li")) finish(tag.begin);
    if (list) {
      depth = tag.closing ? std::max(depth - 1, 0) : depth + 1;
    } else if (tag.Is("li") && !tag.closing && depth > 0) {
      // Entries deeper than the contents show stay at their last level.
      const int level = std::min(depth, kMaxHelpContentsLevels);
      QTreeWidgetItem* parent =
          level >= 2 && static_cast<int>(levels.size()) >= level - 1 ? levels[level - 2] : nullptr;
      entry.item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(ContentsTree);
      entry.start = tag.end;
      levels.resize(static_cast<std::size_t>(level));
      levels[static_cast<std::size_t>(level - 1)] = entry.item;
    } else if (entry.item != nullptr && tag.Is("a")) {
      if (!tag.closing && entry.linkStart < 0) {
        entry.href = HtmlAttribute(tag.attributes, u"href");
        if (!entry.href.isEmpty()) entry.linkStart = tag.end;
      } else if (tag.closing && entry.linkStart >= 0 && entry.linkEnd < 0) {
        entry.linkEnd = tag.begin;
      }
    }
  });
  finish(text.size());
  ContentsTree->expandAll();
}

void THelpWindow::FollowLink(const QUrl& link) {
  const QUrl url = Browser->source().resolved(link);
  const QString scheme = url.scheme().toLower();
  if (url.isLocalFile() && IsInHelpFolder(url.toLocalFile())) {
    StatusBar->clearMessage();
    Browser->setSource(url);
  } else if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
             scheme == QLatin1String("mailto")) {
    // Pages on the web and mail addresses open in the desktop's own programs.
    const bool opened = QDesktopServices::openUrl(url);
    StatusBar->showMessage((opened ? QStringLiteral("Opened outside the help: %1")
                                   : QStringLiteral("No program of the desktop opens %1"))
                               .arg(url.toDisplayString()));
  } else {
    StatusBar->showMessage(QStringLiteral("This link leads out of the help and is not followed: %1")
                               .arg(url.toDisplayString(QUrl::PreferLocalFile)));
  }
}

bool THelpWindow::Open(const QUrl& url, const QStringList& places) {
  const QString path = WithoutFragment(url);
  if (!QFileInfo(path).isFile()) return false;
  index_ = THelpIndex::Read(HelpFolder());
  const THelpIndex::TPage* page = index_.Page(path);
  QString book = HelpBook(ProgramHelpFile());
  if (book.isEmpty() || !QFileInfo(QDir(HelpFolder()).filePath(book + "/index.html")).isFile())
    book = page != nullptr ? page->book : QFileInfo(path).dir().dirName();
  if (book != book_) ShowBook(book);

  QUrl target = url;
  if (page != nullptr) {
    for (const QString& place : places) {
      if (page->anchors.contains(place)) {
        target.setFragment(place);
        break;
      }
    }
  }
  FollowModalOwner();
  show();
  raise();
  activateWindow();
  Browser->setSource(target);
  // The first showing lays the page out anew: scroll once more when it has.
  const QString anchor = target.fragment();
  if (!anchor.isEmpty())
    QTimer::singleShot(0, this, [this, anchor] {
      if (Browser->source().fragment() == anchor) Browser->scrollToAnchor(anchor);
    });
  return true;
}

QStringList THelpWindow::BookPages() const {
  // The book's own pages and the shared pages its pages link to.
  QStringList pages;
  for (const THelpIndex::TPage& page : index_.pages) {
    if (page.book != book_) continue;
    if (!pages.contains(page.path)) pages << page.path;
    const QUrl base = QUrl::fromLocalFile(page.path);
    ForEachHtmlTag(ReadText(page.path), [&](const THtmlTag& tag) {
      const QString href = tag.closing ? QString() : HtmlAttribute(tag.attributes, u"href");
      if (href.isEmpty()) return;
      const QString target = WithoutFragment(base.resolved(QUrl(href)));
      if (target.endsWith(QLatin1String(".html")) && index_.Page(target) != nullptr &&
          !pages.contains(target))
        pages << target;
    });
  }
  return pages;
}

QString THelpWindow::PlainText(const QString& path) {
  auto it = plain_text_.find(path);
  if (it == plain_text_.end()) it = plain_text_.emplace(path, HtmlText(ReadText(path))).first;
  return it->second;
}

int THelpWindow::Search(const QString& text) {
  SearchResults->clear();
  NavigationTabs->setCurrentIndex(1);
  const QStringList words =
      text.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  search_word_ = words.isEmpty() ? QString() : words.front();
  if (words.isEmpty()) return 0;
  if (index_.pages.empty()) index_ = THelpIndex::Read(HelpFolder());
  struct THit {
    qsizetype mentions;
    QString title, path;
  };
  std::vector<THit> hits;
  for (const QString& path : BookPages()) {
    const QString body = PlainText(path).toLower();
    qsizetype mentions = 0;
    bool all = true;
    for (const QString& w : words) {
      const qsizetype n = body.count(w);
      all = all && n > 0;
      mentions += n;
    }
    if (!all) continue;
    const THelpIndex::TPage* page = index_.Page(path);
    hits.push_back({mentions,
                    page != nullptr && !page->title.isEmpty() ? page->title : QFileInfo(path).fileName(),
                    path});
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const THit& a, const THit& b) { return a.mentions > b.mentions; });
  for (const THit& hit : hits) {
    auto* item = new QListWidgetItem(hit.title, SearchResults);
    item->setData(Qt::UserRole, hit.path);
  }
  if (hits.empty()) new QListWidgetItem(QStringLiteral("No page holds these words."), SearchResults);
  return static_cast<int>(hits.size());
}

void THelpWindow::OpenSearchResult(int row) {
  const QListWidgetItem* item = SearchResults->item(row);
  if (item == nullptr || item->data(Qt::UserRole).toString().isEmpty()) return;
  Browser->setSource(QUrl::fromLocalFile(item->data(Qt::UserRole).toString()));
  Browser->moveCursor(QTextCursor::Start);
  if (!search_word_.isEmpty()) Browser->find(search_word_);
}

void THelpWindow::FollowModalOwner() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || modal == this || modal == parentWidget()) return;
  const QRect place = geometry();
  const bool shown = isVisible();
  if (parentWidget() != nullptr) parentWidget()->removeEventFilter(this);
  setParent(modal, Qt::Window);
  modal->installEventFilter(this);
  if (shown) setGeometry(place);
}

void THelpWindow::LeaveOwner() {
  const QRect place = geometry();
  const bool shown = isVisible();
  parentWidget()->removeEventFilter(this);
  setParent(nullptr, Qt::Window);
  setGeometry(place);
  if (shown) show();
}

bool THelpWindow::eventFilter(QObject* watched, QEvent* event) {
  // The dialog that owned the window closes: the window stays, on its own.
  if (watched == parentWidget() && event->type() == QEvent::Hide) LeaveOwner();
  return QWidget::eventFilter(watched, event);
}

}  // namespace nv
