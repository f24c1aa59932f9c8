#include "platform/helpwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/screenfit.h"

namespace nv {

namespace {

QPointer<THelpWindow>& Window() {
  static QPointer<THelpWindow> window;
  return window;
}

// Widgets go before the application object does.
void DeleteWindow() { delete Window().data(); }

QString ReadText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QString StripTags(QString text) {
  static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
  text.remove(tag);
  text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
  return text.simplified();
}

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

  Browser = new QTextBrowser(splitter);
  Browser->setObjectName(QStringLiteral("HelpBrowser"));
  Browser->setOpenExternalLinks(false);
  splitter->addWidget(NavigationTabs);
  splitter->addWidget(Browser);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({300, 640});
  layout->addWidget(splitter, 1);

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
  // An entry without a page of its own only groups its children.
  const auto openItem = [this](QTreeWidgetItem* item) {
    const QUrl url = item->data(0, Qt::UserRole).toUrl();
    if (url.isValid()) Browser->setSource(url);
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
  static const QRegularExpression title(
      QStringLiteral("<title>(.*?)</title>"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const QString bookTitle = title.match(text).captured(1).trimmed();
  setWindowTitle(bookTitle.isEmpty() ? QStringLiteral("Help") : bookTitle);

  // The contents are the nested lists of the book's index page: an item a
  // list entry, titled and linked by the entry's first link (or its text).
  static const QRegularExpression token(QStringLiteral("<ul\\b[^>]*>|</ul>|<li\\b[^>]*>"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression entryEnd(QStringLiteral("<ul\\b|</ul>|<li\\b|</li>"),
                                           QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression link(
      QStringLiteral("<a\\s[^>]*?href\\s*=\\s*\"([^\"]+)\"[^>]*>(.*?)</a>"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  std::vector<QTreeWidgetItem*> levels;  // the last item made at each depth
  int depth = 0;
  const QUrl base = QUrl::fromLocalFile(contents);
  for (auto it = token.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    const QString tag = m.captured(0).toLower();
    if (tag.startsWith(QLatin1String("</"))) {
      depth = std::max(depth - 1, 0);
    } else if (tag.startsWith(QLatin1String("<ul"))) {
      ++depth;
    } else if (depth > 0) {
      const qsizetype start = m.capturedEnd();
      const qsizetype end = text.indexOf(entryEnd, start);
      const QString entry = text.mid(start, end < 0 ? -1 : end - start);
      const auto target = link.match(entry);
      QTreeWidgetItem* parent =
          depth >= 2 && static_cast<int>(levels.size()) >= depth - 1 ? levels[depth - 2] : nullptr;
      auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(ContentsTree);
      item->setText(0, StripTags(target.hasMatch() ? target.captured(2) : entry));
      item->setToolTip(0, item->text(0));
      if (target.hasMatch()) item->setData(0, Qt::UserRole, base.resolved(QUrl(target.captured(1))));
      levels.resize(static_cast<std::size_t>(depth));
      levels[static_cast<std::size_t>(depth - 1)] = item;
    }
  }
  ContentsTree->expandAll();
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
  static const QRegularExpression href(QStringLiteral("href\\s*=\\s*\"([^\"#]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
  for (const THelpIndex::TPage& page : index_.pages) {
    if (page.book != book_) continue;
    if (!pages.contains(page.path)) pages << page.path;
    const QUrl base = QUrl::fromLocalFile(page.path);
    for (auto it = href.globalMatch(ReadText(page.path)); it.hasNext();) {
      const QString target = WithoutFragment(base.resolved(QUrl(it.next().captured(1))));
      if (target.endsWith(QLatin1String(".html")) && index_.Page(target) != nullptr &&
          !pages.contains(target))
        pages << target;
    }
  }
  return pages;
}

QString THelpWindow::PlainText(const QString& path) {
  auto it = plain_text_.find(path);
  if (it == plain_text_.end()) it = plain_text_.emplace(path, StripTags(ReadText(path))).first;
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
