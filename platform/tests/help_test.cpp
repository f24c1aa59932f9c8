#include "platform/help.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes its allocations hold.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <QAction>
#include <QDesktopServices>
#include <QStatusBar>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QWhatsThis>
#include <QTimer>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/helphtml.h"
#include "platform/helpwindow.h"
#include "platform/screenfit.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

// A small help folder: two books, a shared page, and what the code names.
class Help : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.WriteFile("help/corvina/index.html",
                  "<html><head><title>Corvina Help</title></head><body><ul>"
                  "<li><a href=\"window.html\">The window</a><ul><li><a href=\"window.html#part\">A "
                  "part</a></li></ul></li>"
                  "<li><a href=\"../common/filter.html\">Filter</a></li>"
                  "<li>Plain heading<ul><li><a "
                  "href=\"window.html#NameEdit\">Name</a></li></ul></li></ul></body></html>");
    std::string window =
        "<html><head><title>The window</title></head><body><h1><a name=\"corvina-20\"></a>Window</h1>";
    for (int i = 0; i < 60; ++i) window += "<p>Filler line " + std::to_string(i) + "</p>";
    window +=
        "<h2><a name=\"part\"></a><a name=\"corvina-6700\"></a>A part</h2><p>Lifetime tau of the decay.</p>";
    for (int i = 0; i < 60; ++i) window += "<p>More filler " + std::to_string(i) + "</p>";
    window += "<p><a name=\"NameEdit\"></a>Name: the name of the experiment.</p>";
    for (int i = 0; i < 60; ++i) window += "<p>Tail " + std::to_string(i) + "</p>";
    dir.WriteFile("help/corvina/window.html", window + "</body></html>");
    dir.WriteFile("help/common/filter.html",
                  "<html><head><title>Filter dialog</title></head><body><h1 id=\"filter-11\">Filter</h1>"
                  "<p>Conditions on the lifetime of each row.</p></body></html>");
    dir.WriteFile("help/halyard/index.html",
                  "<html><head><title>Halyard Help</title></head><body><ul></ul></body></html>");
    nv::SetHelpFolder(Folder());
    nv::SetProgramHelpFile("Corvina.hlp");
  }
  void TearDown() override {
    nv::SetHelpFolder({});
    nv::SetHelpOpener({});
    nv::SetProgramHelpFile({});
    delete nv::THelpWindow::Instance();
  }
  QString Folder() const { return QString::fromStdString(dir.str()) + "/help"; }
  QUrl Page(const char* relative, const char* anchor = nullptr) const {
    QUrl url = QUrl::fromLocalFile(Folder() + "/" + relative);
    if (anchor) url.setFragment(anchor);
    return url;
  }
  void Record() {
    nv::SetHelpOpener([this](const QUrl& url, const QStringList& places) {
      opened.push_back({url, places});
      return true;
    });
  }
  // The text at the top of the page as the browser shows it.
  static QString TopLine(QTextBrowser* browser) {
    return browser->cursorForPosition(QPoint(4, 4)).block().text();
  }

  nvtest::TempDir dir;
  nvtest::RecordingHost host;
  std::vector<std::pair<QUrl, QStringList>> opened;
};

TEST_F(Help, ATopicLeadsToItsAnchorOnWhateverPageHoldsIt) {
  struct Case {
    const char* file;
    int topic;
    QUrl expected;
  };
  const Case cases[] = {
      {"Corvina.hlp", 6700, Page("corvina/window.html", "corvina-6700")},
      {"Corvina.HLP", 20, Page("corvina/window.html", "corvina-20")},
      {"c:\\Help\\Filter.hlp", 11, Page("common/filter.html", "filter-11")},  // an id serves as well
      {"Corvina.hlp", 0, Page("corvina/index.html")},                         // the contents
      {"Halyard", 0, Page("halyard/index.html")},
      {"Corvina.hlp", 21, QUrl()},                        // no page holds it
      {"Quillon.hlp", 0, QUrl()},                         // no such book
      {"../corvina.hlp", 0, Page("corvina/index.html")},  // only the base name counts
      {"", 0, QUrl()},
      {"..", 0, QUrl()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nv::HelpTopicUrl(c.file, c.topic), c.expected) << c.file << " " << c.topic;
  EXPECT_EQ(nv::HelpAnchor("Chart2DConfigDlg.hlp", 4020), "chart2dconfigdlg-4020");
}

TEST_F(Help, AMissingTopicOpensTheContentsAndNoBookSaysSo) {
  Record();
  EXPECT_TRUE(nv::ShowHelpTopic("Corvina.hlp", 21, {"x"}));
  EXPECT_FALSE(nv::ShowHelpTopic("Quillon.hlp", 500));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, Page("corvina/index.html"));
  EXPECT_EQ(opened[0].second, QStringList{"x"});
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, nv::kNoHelpText);
}

// A dialog as the programs build them: a page control, a group, an edit, a
// Help button; contexts where the table of each case puts them.
struct TDialog {
  QDialog dialog;
  QStackedWidget* pages;
  QWidget* group;
  QLineEdit* edit;
  QPushButton* help;
  int helpClicks = 0;
  TDialog() {
    dialog.setObjectName("SomeDialog");
    auto* layout = new QVBoxLayout(&dialog);
    pages = new QStackedWidget(&dialog);
    pages->setObjectName("Pages");
    auto* page = new QWidget;
    page->setObjectName("ParametersPage");
    pages->addWidget(new QWidget);
    pages->addWidget(page);
    pages->setCurrentIndex(1);
    group = new QWidget(page);
    group->setObjectName("Group");
    auto* inner = new QVBoxLayout(group);
    edit = new QLineEdit(group);
    edit->setObjectName("NameEdit");
    inner->addWidget(edit);
    (new QVBoxLayout(page))->addWidget(group);
    help = new QPushButton("&Help", &dialog);
    help->setObjectName("HelpBtn");
    layout->addWidget(pages);
    layout->addWidget(help);
    QObject::connect(help, &QPushButton::clicked, [this] { ++helpClicks; });
  }
  void Show() {
    dialog.show();
    dialog.activateWindow();
    edit->setFocus();
    QApplication::processEvents();
  }
};

TEST_F(Help, F1AsksForTheNearestContextOfTheFocusedControl) {
  nv::InstallContextHelp();
  Record();
  struct Case {
    int dialogContext, groupContext, editContext;
    const char* dialogFile;
    int expectedTopic;
    const char* expectedFile;
  };
  const Case cases[] = {
      {20, 0, 6700, nullptr, 6700, "Corvina.hlp"},  // the control's own
      {20, 6700, 0, nullptr, 6700, "Corvina.hlp"},  // a widget around it
      {11, 0, 0, "Filter.hlp", 11, "Filter.hlp"},   // the window's, in the window's help file
  };
  for (const Case& c : cases) {
    opened.clear();
    TDialog d;
    d.dialog.setProperty("HelpContext", c.dialogContext);
    if (c.groupContext) d.group->setProperty("HelpContext", c.groupContext);
    if (c.editContext) d.edit->setProperty("HelpContext", c.editContext);
    if (c.dialogFile) d.dialog.setProperty("HelpFile", c.dialogFile);
    d.Show();
    QTest::keyClick(d.edit, Qt::Key_F1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, nv::HelpTopicUrl(c.expectedFile, c.expectedTopic)) << c.expectedTopic;
    // The places run from the control out to its window.
    EXPECT_EQ(opened[0].second,
              (QStringList{"NameEdit", "Group", "ParametersPage", "Pages", "ParametersPage", "SomeDialog"}));
    EXPECT_EQ(d.helpClicks, 0);
  }
}

TEST_F(Help, F1InAWindowWithoutContextsPressesItsHelpButton) {
  nv::InstallContextHelp();
  Record();
  TDialog d;
  d.Show();
  QTest::keyClick(d.edit, Qt::Key_F1);
  EXPECT_EQ(d.helpClicks, 1);
  EXPECT_TRUE(opened.empty());
}

TEST_F(Help, TheTitleBarsHelpButtonOpensTheFocusedControlsHelp) {
  nv::InstallContextHelp();
  Record();
  TDialog d;
  d.dialog.setProperty("HelpContext", 20);
  d.edit->setProperty("HelpContext", 6700);
  d.dialog.setWindowFlag(Qt::WindowContextHelpButtonHint);
  d.Show();
  ASSERT_EQ(QApplication::activeWindow(), &d.dialog);
  // What the window system sends when the "?" of the title bar is clicked.
  QEvent whatsThis(QEvent::EnterWhatsThisMode);
  QCoreApplication::sendEvent(qApp, &whatsThis);
  QApplication::processEvents();
  EXPECT_FALSE(QWhatsThis::inWhatsThisMode());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, nv::HelpTopicUrl("Corvina.hlp", 6700));
}

// Windows open whole on the screen, frame included: the help window and the
// programs' main windows ask for a size and take what the screen holds.
TEST(ScreenFit, AWindowAndItsFrameFitTheScreensFreeArea) {
  struct Case {
    QSize preferred;
    QRect available;
    QRect expected;
  };
  const QMargins frame(4, 30, 4, 4);
  const Case cases[] = {
      // A laptop's screen below a 24-pixel panel: 900 x 700 fits, centred.
      {{900, 700}, {0, 24, 1280, 776}, {190, 24 + 21 + 30, 900, 700}},
      // A smaller screen: as large as the free area less the frame.
      {{940, 680}, {0, 0, 1024, 600}, {4 + 38, 30, 940, 566}},
      {{1600, 1200}, {0, 0, 1280, 800}, {4, 30, 1272, 766}},
      // A second screen to the right keeps its own origin.
      {{400, 300}, {1280, 0, 1920, 1080}, {1280 + 756 + 4, 373 + 30, 400, 300}},
  };
  for (const Case& c : cases) {
    const QRect got = nv::FittedGeometry(c.preferred, c.available, frame);
    EXPECT_EQ(got, c.expected) << c.preferred.width() << "x" << c.preferred.height();
    EXPECT_TRUE(c.available.contains(got.marginsAdded(frame)));
  }
}

// A dialog that answers F1 itself, as the chart dialogs do.
class TOwnF1 : public QDialog {
 public:
  int asked = 0;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_F1) {
      ++asked;
      return;
    }
    QDialog::keyPressEvent(e);
  }
};

TEST_F(Help, F1ThatAControlTakesItselfOpensNothingMore) {
  nv::InstallContextHelp();
  Record();
  TOwnF1 dialog;
  dialog.setProperty("HelpContext", 20);
  auto* edit = new QLineEdit(&dialog);
  dialog.show();
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_F1);
  EXPECT_EQ(dialog.asked, 1);
  EXPECT_TRUE(opened.empty());
  // Other keys still reach the control.
  QTest::keyClicks(edit, "ab");
  EXPECT_EQ(edit->text(), "ab");
}

TEST_F(Help, TheActiveItemOfAnOpenMenuGivesItsContext) {
  QWidget owner;
  owner.setProperty("HelpContext", 20);
  QMenu menu(&owner);
  menu.setProperty("HelpContext", 50);
  QAction* item = menu.addAction("Item");
  item->setProperty("HelpContext", 6700);
  QAction* plain = menu.addAction("Plain");
  menu.setActiveAction(item);
  EXPECT_EQ(nv::ContextHelpOf(&menu).topic, 6700);
  menu.setActiveAction(plain);
  EXPECT_EQ(nv::ContextHelpOf(&menu).topic, 50);
  EXPECT_EQ(nv::ContextHelpOf(&menu).helpFile, "Corvina.hlp");
}

TEST_F(Help, TheWindowShowsTheTopicsPlaceAndGoesBack) {
  nv::THelpWindow* w = nv::THelpWindow::Instance();
  ASSERT_TRUE(nv::ShowHelpTopic("Corvina.hlp", 20, {"Nothing"}));
  QApplication::processEvents();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "Corvina Help");
  EXPECT_EQ(w->Browser->source(), Page("corvina/window.html", "corvina-20"));
  // The contents: the book's nested list, the shared page among them, and a
  // heading without a page of its own that holds its entries.
  ASSERT_EQ(w->ContentsTree->topLevelItemCount(), 3);
  EXPECT_EQ(w->ContentsTree->topLevelItem(0)->text(0), "The window");
  EXPECT_EQ(w->ContentsTree->topLevelItem(0)->child(0)->text(0), "A part");
  EXPECT_EQ(w->ContentsTree->topLevelItem(1)->text(0), "Filter");
  EXPECT_EQ(w->ContentsTree->topLevelItem(2)->text(0), "Plain heading");
  ASSERT_EQ(w->ContentsTree->topLevelItem(2)->childCount(), 1);
  EXPECT_EQ(w->ContentsTree->topLevelItem(2)->child(0)->text(0), "Name");

  // A place the page names wins over the topic's anchor.
  ASSERT_TRUE(nv::ShowHelpTopic("Corvina.hlp", 6700, {"Unknown", "NameEdit", "SomeDialog"}));
  QApplication::processEvents();
  EXPECT_EQ(w->Browser->source().fragment(), "NameEdit");
  EXPECT_TRUE(TopLine(w->Browser).startsWith("Name:")) << TopLine(w->Browser).toStdString();

  // The shared page from the contents, then back.
  QTreeWidgetItem* filter = w->ContentsTree->topLevelItem(1);
  QTest::mouseClick(w->ContentsTree->viewport(), Qt::LeftButton, {},
                    w->ContentsTree->visualItemRect(filter).center());
  EXPECT_EQ(w->Browser->source(), Page("common/filter.html"));
  ASSERT_TRUE(w->BackBtn->isEnabled());
  QTest::mouseClick(w->BackBtn, Qt::LeftButton);
  EXPECT_EQ(w->Browser->source(), Page("corvina/window.html", "NameEdit"));
}

TEST_F(Help, SearchFindsTheBooksPagesWithEveryWord) {
  nv::THelpWindow* w = nv::THelpWindow::Instance();
  ASSERT_TRUE(nv::ShowHelpTopic("Corvina.hlp", 0, {}));
  struct Case {
    const char* words;
    QStringList titles;
  };
  const Case cases[] = {
      {"lifetime", {"The window", "Filter dialog"}},  // the shared page the book links to is searched too
      {"LIFETIME tau", {"The window"}},
      {"lifetime absent", {}},
  };
  for (const Case& c : cases) {
    w->SearchEdit->clear();
    QTest::keyClicks(w->SearchEdit, c.words);
    QTest::keyClick(w->SearchEdit, Qt::Key_Return);
    QStringList titles;
    for (int i = 0; i < w->SearchResults->count(); ++i)
      if (!w->SearchResults->item(i)->data(Qt::UserRole).toString().isEmpty())
        titles << w->SearchResults->item(i)->text();
    EXPECT_EQ(titles, c.titles) << c.words;
  }
  w->SearchEdit->clear();
  QTest::keyClicks(w->SearchEdit, "tau");
  QTest::keyClick(w->SearchEdit, Qt::Key_Return);
  QListWidgetItem* hit = w->SearchResults->item(0);
  QTest::mouseClick(w->SearchResults->viewport(), Qt::LeftButton, {},
                    w->SearchResults->visualItemRect(hit).center());
  EXPECT_EQ(w->Browser->source(), Page("corvina/window.html"));
  EXPECT_EQ(w->Browser->textCursor().selectedText().toLower(), "tau");
}

TEST_F(Help, TheWindowStaysUsableBesideAModalDialogAndOutlivesIt) {
  auto dialog = std::make_unique<QDialog>();
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->show();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::activeModalWidget(), dialog.get());
  ASSERT_TRUE(nv::ShowHelpTopic("Corvina.hlp", 20, {}));
  nv::THelpWindow* w = nv::THelpWindow::Instance();
  // A modal dialog blocks every window but its own: the help window is one of them.
  EXPECT_EQ(w->parentWidget(), dialog.get());
  EXPECT_TRUE(w->isWindow());
  dialog->hide();
  dialog.reset();
  QApplication::processEvents();
  ASSERT_EQ(nv::THelpWindow::Instance(), w);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->parentWidget(), nullptr);

  // The program's last window closes: the help window does not keep the program running.
  int lastClosed = 0;
  const QMetaObject::Connection counting =
      QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { ++lastClosed; });
  auto main = std::make_unique<QWidget>();
  main->show();
  QTimer::singleShot(0, main.get(), [&] { main->close(); });
  QTimer::singleShot(3000, qApp, [] { QCoreApplication::exit(); });  // should it not end
  QApplication::exec();  // the program's loop: it ends when its last window closes
  QObject::disconnect(counting);
  EXPECT_EQ(lastClosed, 1);
}

// The memory the process holds allocated, in MB: what its allocations hold
// now, not what the allocator keeps of memory freed (the address sanitizer
// keeps freed memory aside for a while).
long AllocatedMb() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes() >> 20);
#else
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long>((m.uordblks + m.hblkhd) >> 20);
#endif
}

// Watches the process's memory while a case runs: the most its allocations
// grew, and a limit past which the process ends at once (a reader without
// bounds would otherwise take the machine's memory before the test's time-out).
class TMemoryWatch {
 public:
  explicit TMemoryWatch(long limitMb) : base_(AllocatedMb()) {
    thread_ = std::thread([this, limitMb] {
      while (!stop_) {
        Sample();
        if (peak_ > limitMb) {
          std::fprintf(stderr, "The memory limit of the case (%ld MB more) was passed.\n", limitMb);
          std::fflush(stderr);
          _exit(3);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~TMemoryWatch() {
    stop_ = true;
    thread_.join();
  }
  long PeakGrowthMb() {
    Sample();
    return peak_;
  }

 private:
  void Sample() { peak_ = std::max(peak_.load(), AllocatedMb() - base_); }

  long base_;
  std::atomic<long> peak_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What the desktop is asked to open.
class TDesktop : public QObject {
  Q_OBJECT

 public:
  std::vector<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened.push_back(url); }
};

// A help folder with one hostile thing a case, each reached as a user reaches
// it (F1, the contents, a link): each is shown or refused in place, the
// window stays usable, and memory stays bounded.
class HostileHelp : public Help {
 protected:
  void SetUp() override {
    Help::SetUp();
    std::string links;
    for (const char* page : {"picture", "style", "zero", "fifo", "large", "tables", "missing"})
      links += "<li><a href=\"" + std::string(page) + ".html\">" + page + "</a></li>";
    links +=
        "<li><a href=\"file:///etc/passwd\">passwd</a></li><li><a href=\"http://example.org/x\">web</a></li>"
        "<li><a href=\"javascript:alert(1)\">script</a></li>";
    dir.WriteFile("help/quillon/index.html",
                  "<html><head><title>Quillon Help</title></head><body><ul>" + links + "</ul></body></html>");
    // The FIFO asked for as a style sheet first and then as a picture: a
    // picture the document cannot use, its picture handler reads itself.
    const std::string fifo = dir.str() + "/help/quillon/fifo.html";
    dir.WriteFile(
        "help/quillon/picture.html",
        "<html><head><link rel=\"stylesheet\" href=\"" + fifo +
            "\"></head><body><p>Before</p><img src=\"/dev/zero\"><img src=\"zero.png\"><img src=\"" + fifo +
            "\"><p>After</p></body></html>");
    dir.WriteFile("help/quillon/style.html",
                  "<html><head><link rel=\"stylesheet\" href=\"/dev/zero\"></head><body><p>Styled</p>"
                  "</body></html>");
    std::string tables = "<html><body>";
    for (int i = 0; i < 30; ++i) tables += "<table><tr><td>";
    tables += "Innermost";
    for (int i = 0; i < 30; ++i) tables += "</td></tr></table>";
    dir.WriteFile("help/quillon/tables.html", tables + "</body></html>");
    const std::string book = dir.str() + "/help/quillon/";
    ASSERT_EQ(symlink("/dev/zero", (book + "zero.html").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (book + "zero.png").c_str()), 0);
    ASSERT_EQ(mkfifo((book + "fifo.html").c_str(), 0600), 0);
    // 50 MB without writing them: a file with a hole.
    ASSERT_EQ(truncate(dir.WriteFile("help/quillon/large.html", "<p>").c_str(), 50 << 20), 0);

    // Contents nested 100,000 lists deep.
    std::string nested = "<html><head><title>Halyard Help</title></head><body>";
    for (int i = 0; i < 100000; ++i)
      nested += i % 1000 == 0 ? "<ul><li><a href=\"../corvina/window.html\">e</a>" : "<ul><li>e";
    dir.WriteFile("help/halyard/index.html", nested + "</body></html>");
    nv::SetProgramHelpFile("Quillon.hlp");
    QDesktopServices::setUrlHandler("http", &desktop, "Open");
  }
  void TearDown() override {
    QDesktopServices::unsetUrlHandler("http");
    Help::TearDown();
  }
  // Clicks the contents entry of that title.
  void Click(nv::THelpWindow* w, const QString& title) {
    const QList<QTreeWidgetItem*> items =
        w->ContentsTree->findItems(title, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_FALSE(items.isEmpty()) << title.toStdString();
    w->ContentsTree->scrollToItem(items[0]);
    QTest::mouseClick(w->ContentsTree->viewport(), Qt::LeftButton, {},
                      w->ContentsTree->visualItemRect(items[0]).center());
  }
  static QString Shown(nv::THelpWindow* w) { return w->Browser->toPlainText(); }

  TDesktop desktop;
};

TEST_F(HostileHelp, EachPageIsShownOrRefusedInPlaceWithMemoryBounded) {
  struct Case {
    const char* entry;
    const char* shown;  // what the browser then shows
  };
  const Case cases[] = {
      {"picture", "After"},  // the pictures stand as "not available"
      {"style", "Styled"},
      {"zero", "This page is not available: it lies outside the help folder."},
      {"fifo", "This page is not available: it is not a regular file."},
      {"large", "This page is not available: it is larger than 4 MB."},
      {"missing", "This page is not available: it does not exist."},
      {"tables", "This page is nested too deeply to be laid out; here is its text. Innermost"},
  };
  nv::THelpWindow* w = nv::THelpWindow::Instance();
  {
    // F1 reads the index of every page, the hostile ones among them.
    TMemoryWatch memory(1024);
    ASSERT_TRUE(nv::ShowHelpTopic("Quillon.hlp", 0, {}));
    QApplication::processEvents();
    EXPECT_LT(memory.PeakGrowthMb(), 100);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    TMemoryWatch memory(1024);
    Click(w, c.entry);
    QApplication::processEvents();
    EXPECT_TRUE(Shown(w).simplified().contains(c.shown)) << Shown(w).toStdString();
    EXPECT_LT(memory.PeakGrowthMb(), 100);
    // The window goes on answering: back to the contents page.
    QTest::mouseClick(w->ContentsBtn, Qt::LeftButton);
    EXPECT_EQ(w->Browser->source(), Page("quillon/index.html"));
  }
  // A picture refused stands as "not available" in its place.
  Click(w, "picture");
  const QPixmap picture =
      w->Browser->document()->resource(QTextDocument::ImageResource, QUrl("/dev/zero")).value<QPixmap>();
  EXPECT_FALSE(picture.isNull());
  EXPECT_LE(picture.width(), 200);
}

TEST_F(HostileHelp, ALinkOutOfTheHelpOpensOnlyThroughTheDesktopOrIsRefused) {
  nv::THelpWindow* w = nv::THelpWindow::Instance();
  ASSERT_TRUE(nv::ShowHelpTopic("Quillon.hlp", 0, {}));
  QApplication::processEvents();
  Click(w, "passwd");
  EXPECT_EQ(w->Browser->source(), Page("quillon/index.html"));
  EXPECT_EQ(w->StatusBar->currentMessage(),
            "This link leads out of the help and is not followed: /etc/passwd");
  Click(w, "script");
  EXPECT_EQ(w->Browser->source(), Page("quillon/index.html"));
  EXPECT_TRUE(w->StatusBar->currentMessage().startsWith("This link leads out of the help"));
  Click(w, "web");
  ASSERT_EQ(desktop.opened.size(), 1u);
  EXPECT_EQ(desktop.opened[0], QUrl("http://example.org/x"));
  EXPECT_EQ(w->StatusBar->currentMessage(), "Opened outside the help: http://example.org/x");
  EXPECT_EQ(w->Browser->source(), Page("quillon/index.html"));
}

// Contents nested 100,000 lists deep: shown flattened below the stated level,
// the page itself as plain text; the window stays usable.
TEST_F(HostileHelp, DeepContentsAreShownFlattened) {
  nv::SetProgramHelpFile("Halyard.hlp");
  nv::THelpWindow* w = nv::THelpWindow::Instance();
  TMemoryWatch memory(1024);
  ASSERT_TRUE(nv::ShowHelpTopic("Halyard.hlp", 0, {}));
  QApplication::processEvents();
  int deepest = 0, items = 0;
  for (QTreeWidgetItemIterator it(w->ContentsTree); *it != nullptr; ++it) {
    int level = 1;
    for (QTreeWidgetItem* p = (*it)->parent(); p != nullptr; p = p->parent()) ++level;
    deepest = std::max(deepest, level);
    ++items;
  }
  EXPECT_EQ(items, 100000);
  EXPECT_EQ(deepest, nv::kMaxHelpContentsLevels);
  EXPECT_TRUE(Shown(w).startsWith("This page is nested too deeply to be laid out"));
  // An entry far down still opens its page.
  QTreeWidgetItem* last = nullptr;
  for (QTreeWidgetItemIterator it(w->ContentsTree); *it != nullptr; ++it)
    if ((*it)->data(0, Qt::UserRole).toUrl().isValid()) last = *it;
  ASSERT_NE(last, nullptr);
  w->ContentsTree->scrollToItem(last);
  QTest::mouseClick(w->ContentsTree->viewport(), Qt::LeftButton, {},
                    w->ContentsTree->visualItemRect(last).center());
  EXPECT_EQ(w->Browser->source(), Page("corvina/window.html"));
  EXPECT_LT(memory.PeakGrowthMb(), 100);
}

// The help's reading of HTML is linear in the page whatever it holds: tags,
// attributes, titles and nesting of pages that never close what they open.
TEST(HelpHtml, TagsAttributesTitleAndNesting) {
  EXPECT_EQ(nv::HtmlTitle(u"<html><head><TITLE> The <b>window</b> </title>"), "The window");
  EXPECT_EQ(nv::HtmlTitle(u"<title>never closed"), "");
  EXPECT_EQ(nv::HtmlText(u"<p>a &lt;b&gt; &amp;&nbsp;c</p><!-- <p>hidden</p> -->d"), "a <b> & cd");
  QStringList names;
  nv::ForEachHtmlTag(u"<a name=\"x\" id='y'><img src=z.png /><br></a>", [&](const nv::THtmlTag& t) {
    names << (t.closing ? "/" : "") + t.name.toString() + ":" + nv::HtmlAttribute(t.attributes, u"name") +
                 nv::HtmlAttribute(t.attributes, u"ID") + nv::HtmlAttribute(t.attributes, u"src");
  });
  EXPECT_EQ(names, (QStringList{"a:xy", "img:z.png", "br:", "/a:"}));
  const nv::THtmlNesting nesting = nv::HtmlNesting(
      u"<ul><li><ul><li><table><tr><td><table></table></td></tr></table></ul></ul><p><p><br>");
  EXPECT_EQ(nesting.elements, 4);
  EXPECT_EQ(nesting.tables, 2);
  // Pages of a few MB that open what they never close are read in one pass
  // (a pattern that backtracked took hours over them).
  for (const QString& piece : {QStringLiteral("<a "), QStringLiteral("<a href=\""),
                               QStringLiteral("<title>x"), QStringLiteral("<<"), QStringLiteral("<!--")}) {
    SCOPED_TRACE(piece.toStdString());
    const QString page = piece.repeated(1 << 20);
    EXPECT_EQ(nv::HtmlTitle(page), "");
    EXPECT_EQ(nv::HtmlNesting(page).elements, piece == "<title>x" ? 1 << 20 : 0);
    int tags = 0;
    nv::ForEachHtmlTag(page, [&](const nv::THtmlTag&) { ++tags; });
    EXPECT_EQ(tags, piece == "<title>x" ? 1 << 20 : 0);
  }
}

}  // namespace

#include "help_test.moc"
