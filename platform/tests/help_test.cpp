#include "platform/help.h"

#include <gtest/gtest.h>

#include <QAction>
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

}  // namespace
