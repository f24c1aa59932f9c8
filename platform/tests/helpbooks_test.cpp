// The installed help books against the programs' code: every help context the
// code sets opens an anchor, every link and picture of the pages resolves, and
// the help window shows the pages (screenshots for a reviewer).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTreeWidget>
#include <filesystem>
#include <iostream>
#include <set>

#include "platform/help.h"
#include "platform/helpwindow.h"
#include "platform/tests/helpscan.h"
#include "testsupport/tempdir.h"

namespace {

// The code of the four programs, the libraries whose windows they show, and the plug-ins.
const std::vector<std::string> kScanned = {"corvina", "halyard",      "bramwell", "quillon",
                                           "ui",      "dbcomponents", "plugins"};
// Maps a source folder to its program's default help file, which the scanner falls back on when a
// source names no .hlp file of its own. The ui, dbcomponents and plugins folders have no entry, so
// a context set there must get its help file from the code, or the scan reports a problem.
const std::map<std::string, std::string> kProgramFiles = {{"corvina", "Corvina.hlp"},
                                                          {"halyard", "Halyard.hlp"},
                                                          {"bramwell", "Bramwell.hlp"},
                                                          {"quillon", "Quillon.hlp"}};

// The tests open the copy under the build directory; Sources() is what that copy is compared with.
QString Installed() { return QString::fromStdString((nvtest::BuildDir() / "share/norv/help").string()); }
QString Sources() { return QStringLiteral(NV_SOURCE_DIR "/help"); }

// A file that cannot be opened reads as a null string, which QString compares equal to an empty
// one.
QString Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The paths are relative to root so that the lists of two different roots can be compared
// directly. The sort is needed because QDirIterator promises no order.
QStringList Files(const QString& root) {
  QStringList files;
  for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    if (path.endsWith(".html") || path.endsWith(".css") || path.endsWith(".png"))
      files << QDir(root).relativeFilePath(path);
  }
  files.sort();
  return files;
}

// Points the help code at the installed books before each test and resets the folder and the
// program file afterwards. The help window is reached through Instance() and outlives the test
// body, so it is deleted too; otherwise its open page would carry over into the next test.
class HelpBooks : public ::testing::Test {
 protected:
  void SetUp() override { nv::SetHelpFolder(Installed()); }
  void TearDown() override {
    nv::SetHelpFolder({});
    nv::SetProgramHelpFile({});
    delete nv::THelpWindow::Instance();
  }
};

TEST_F(HelpBooks, EveryHelpContextTheCodeSetsOpensAnAnchor) {
  const nvtest::THelpScan scan = nvtest::ScanHelpSources(NV_SOURCE_DIR, kScanned, kProgramFiles);
  for (const std::string& problem : scan.problems) ADD_FAILURE() << problem;
  // Each program sets contexts of its own.
  std::set<std::string> folders;
  // The first path segment is the folder: "corvina/forms.cpp" counts for corvina.
  for (const auto& site : scan.sites) folders.insert(site.source.substr(0, site.source.find('/')));
  for (const auto& [folder, file] : kProgramFiles) EXPECT_TRUE(folders.count(folder)) << folder;

  // Grouping by book and context makes a missing anchor fail once, with its first place and the
  // number of the others, however many controls share the context.
  std::map<std::pair<std::string, int>, std::vector<std::string>> contexts;
  for (const auto& site : scan.sites) {
    auto& where = contexts[{nv::HelpBook(QString::fromStdString(site.helpFile)).toStdString(), site.context}];
    where.push_back(site.source + ":" + std::to_string(site.line) + (site.partial ? " (read in part)" : ""));
  }
  std::cout << "Help contexts set by the code (help file, context, where):\n";
  for (const auto& [key, where] : contexts) {
    const QUrl url = nv::HelpTopicUrl(QString::fromStdString(key.first), key.second);
    std::cout << "  " << key.first << " " << key.second << " -> "
              << (url.isEmpty() ? std::string("NO PAGE")
                                : QFileInfo(url.toLocalFile()).fileName().toStdString() + "#" +
                                      url.fragment().toStdString())
              << "   " << where.front()
              << (where.size() > 1 ? " and " + std::to_string(where.size() - 1) + " more" : "") << "\n";
    // An empty URL means that no page holds the anchor; the message spells out the exact anchor to
    // add.
    EXPECT_FALSE(url.isEmpty()) << key.first << ".hlp " << key.second << " set at " << where.front()
                                << " opens no anchor: add <a name=\""
                                << nv::HelpAnchor(QString::fromStdString(key.first), key.second).toStdString()
                                << "\"></a> where the page describes it";
  }
}

TEST(HelpScan, ReadsEveryFormOfContextTheCodeUses) {
  // A small source of each form; a form the scanner stops reading makes the
  // test above blind, so each is pinned here.
  const std::map<std::string, std::string> sources = {
      {"corvina/forms.cpp", R"(
const char kHelpFile[] = "Corvina.hlp";
constexpr int kHelpContext = 6500;
void SetHelp(QWidget* w, int context) { w->setProperty("HelpContext", context); }
QPushButton* Button(QWidget* p, const char* name, int help) { auto* b = new QPushButton(p); if (help) b->setProperty("HelpContext", help); return b; }
struct TRow { const char* control; int open; };
const TRow kRows[] = {{"A", 101}, {"B", 102}};
void Dialog::Build() {
  setProperty("HelpContext", kHelpContext);
  SetHelp(Edit, 5203);
  Button(this, "Ok", 5231);
  const int offset = save_mode_ ? 10 : 0;
  for (const TRow& r : kRows) findChild<QWidget*>(r.control)->setProperty("HelpContext", r.open + offset);
  const std::pair<QWidget*, int> help[] = {{Box, 5037}};
  for (const auto& [w, c] : help) SetHelp(w, c);
  auto row = [&](const char* name, int help) { SetHelp(new QWidget, help); };
  row("x", 1010);
  connect(tabs, &QTabBar::currentChanged, this, [this](int index) { SetHelp(Tabs, 3030 + 10 * index); });
}
void Dialog::HelpBtnClick() { Host().ShowHelp(kHelpFile, page == 0 ? 1000 : 2000); }
int Dialog::CurrentHelpContext() const { return Mode() == TMode::Editor ? 3902 : 6000; }
)"},
      {"halyard/wizard.h", "class W { int HelpTopic = 3905; void SetHelpContext(int context); };"},
      {"halyard/wizard.cpp", R"(
void W::Help() { ShowHelpTopic(QStringLiteral("Halyard.hlp"), HelpTopic); grid->SetHelpContext(820); }
)"},
      {"ui/shared.cpp", R"(void F() {
  Host().ShowHelp("Comps.hlp", 300);
  dialog.SetDialogHelpContext(3400, QStringLiteral("Filter.hlp"));
  x->setProperty("HelpContext", 0);
})"},
      // A help file given to a dialog holds in the function that makes it only.
      {"bramwell/commands.cpp", R"(
void M::Options() { dialog.SetDialogHelpContext(3400, QStringLiteral("Halyard.hlp")); }
void M::NewTables() { dialog.SetHelpContext(3500); }
void M::Link() { dialog.setProperty("HelpContext", 3150); dialog.setProperty("HelpFile", QStringLiteral("Bramwell.hlp")); }
)"},
  };
  // The sources are held in memory, so this test needs no installed books and no fixture. The zero
  // context in ui/shared.cpp must leave no trace: that file names two help files and so has no
  // default, but a zero on a control is dropped before a help file is looked up.
  const nvtest::THelpScan scan = nvtest::ScanHelpContexts(sources, kProgramFiles);
  // A set, because one number can be found at two places: 6500 comes both from the constant's
  // definition and from the setProperty call that uses it.
  std::set<std::pair<std::string, int>> got;
  for (const auto& s : scan.sites) got.insert({s.helpFile, s.context});
  // The rows 101 and 102 plus an offset of 10 or 0 give 101, 102, 111 and 112. Context 3500
  // belongs to Halyard.hlp although it is set under bramwell: Bramwell.hlp is given to another
  // object there, which leaves Halyard.hlp as the one name the file uses.
  const std::set<std::pair<std::string, int>> expected = {
      {"Corvina.hlp", 6500}, {"Corvina.hlp", 5203}, {"Corvina.hlp", 5231}, {"Corvina.hlp", 101},
      {"Corvina.hlp", 102},  {"Corvina.hlp", 111},  {"Corvina.hlp", 112},  {"Corvina.hlp", 5037},
      {"Corvina.hlp", 1010}, {"Corvina.hlp", 3030}, {"Corvina.hlp", 1000}, {"Corvina.hlp", 2000},
      {"Corvina.hlp", 3902}, {"Corvina.hlp", 6000}, {"Halyard.hlp", 3905}, {"Filter.hlp", 3400},
      {"Halyard.hlp", 820},  {"Comps.hlp", 300},    {"Halyard.hlp", 3400}, {"Halyard.hlp", 3500},
      {"Bramwell.hlp", 3150}};
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(scan.problems.empty());
  // An expression with a part only known at run time is marked as read in part.
  for (const auto& s : scan.sites)
    if (s.context == 3030) EXPECT_TRUE(s.partial);
}

TEST_F(HelpBooks, EveryLinkAndPictureResolvesAndEveryPageIsInTheContents) {
  const QString root = Installed();
  // The build installs the books as they stand in the sources.
  ASSERT_EQ(Files(root), Files(Sources()));
  // The lists are known to be equal here, so reading by the source names covers the installed
  // files as well.
  for (const QString& f : Files(Sources()))
    EXPECT_EQ(Read(root + "/" + f), Read(Sources() + "/" + f))
        << f.toStdString() << " is not installed afresh";

  const nv::THelpIndex index = nv::THelpIndex::Read(root);
  ASSERT_FALSE(index.pages.empty());
  // Group 1 is the target between double quotes, so links in the pages have to be written with
  // double quotes to be checked.
  static const QRegularExpression link(QStringLiteral("(?:href|src)\\s*=\\s*\"([^\"]*)\""));
  // Tells context anchors from ordinary ones: "corvina-120" matches, "model-exponential" does not.
  static const QRegularExpression contextAnchor(QStringLiteral("^[a-z0-9_]+-[0-9]+$"));
  // Remembers the page on which each context anchor was first met. These anchors must be unique
  // across all books, while other anchors need to be unique within their page only.
  std::map<QString, QString> contextHolder;
  std::set<QString> listed;  // pages some book's contents lead to
  for (const auto& page : index.pages) {
    const std::string where = QDir(root).relativeFilePath(page.path).toStdString();
    EXPECT_FALSE(page.title.isEmpty()) << where << " has no title";
    std::set<QString> names;
    for (const QString& a : page.anchors) {
      EXPECT_TRUE(names.insert(a).second) << where << " names " << a.toStdString() << " twice";
      if (!contextAnchor.match(a).hasMatch()) continue;
      const auto [it, fresh] = contextHolder.emplace(a, page.path);
      EXPECT_TRUE(fresh) << a.toStdString() << " stands on " << where << " and on "
                         << QDir(root).relativeFilePath(it->second).toStdString();
    }
    const QString text = Read(page.path);
    EXPECT_TRUE(text.contains("<meta charset=\"utf-8\">")) << where;
    const QUrl base = QUrl::fromLocalFile(page.path);
    for (auto it = link.globalMatch(text); it.hasNext();) {
      const QString target = it.next().captured(1);
      EXPECT_FALSE(target.contains("://") || target.startsWith("/"))
          << where << ": " << target.toStdString() << " leaves the help folder";
      // Targets are relative to the page that holds them. A bare "#name" resolves to the page
      // itself, so links within a page go through the same checks.
      const QUrl url = base.resolved(QUrl(target));
      // Removes "." and ".." segments, so that the path can be compared with root and looked up in
      // the index as plain text.
      const QString file = QDir::cleanPath(url.toLocalFile());
      // A missing file ends the test at once, as the checks below need the target to exist.
      ASSERT_TRUE(QFileInfo(file).isFile()) << where << ": " << target.toStdString() << " does not exist";
      EXPECT_TRUE(file.startsWith(root + "/")) << where << ": " << target.toStdString();
      if (url.hasFragment()) {
        const auto* targetPage = index.Page(file);
        ASSERT_NE(targetPage, nullptr) << where << ": " << target.toStdString();
        EXPECT_TRUE(targetPage->anchors.contains(url.fragment()))
            << where << ": " << target.toStdString() << " names no anchor of its page";
      }
      // The index.html pages act as the contents, so the files they link to are gathered for the
      // check after the loop.
      if (page.path.endsWith("/index.html")) listed.insert(file);
    }
  }
  // A page that no index.html links to could not be reached from the contents. The index pages
  // themselves are exempt.
  for (const auto& page : index.pages)
    if (!page.path.endsWith("/index.html"))
      EXPECT_TRUE(listed.count(page.path))
          << QDir(root).relativeFilePath(page.path).toStdString() << " is in no book's contents";
  // Every program's book opens at its contents.
  for (const auto& [folder, file] : kProgramFiles)
    EXPECT_FALSE(nv::HelpTopicUrl(QString::fromStdString(file), 0).isEmpty()) << file;
}

TEST_F(HelpBooks, ScreenshotsOfTheHelpWindow) {
  struct Shot {
    const char* program;
    const char* file;
    int topic;
    QStringList places;
    const char* name;
  };
  // Topic 0 asks for the contents rather than for a context.
  const Shot shots[] = {
      {"Halyard.hlp", "Halyard.hlp", 6100, {"EditDimension"}, "help_halyard_phd_parameters.png"},
      {"Corvina.hlp", "Corvina.hlp", 120, {}, "help_corvina_experiment_window.png"},
      {"Corvina.hlp", "Corvina.hlp", 0, {}, "help_corvina_contents.png"},
  };
  const auto folder = nvtest::ScreenshotDir() / "help";
  // The folder must exist before the pictures are saved; an existing one is no error.
  std::filesystem::create_directories(folder);
  for (const Shot& s : shots) {
    // The program's help file is set before the topic is shown, so each shot runs as that program
    // would.
    nv::SetProgramHelpFile(s.program);
    ASSERT_TRUE(nv::ShowHelpTopic(s.file, s.topic, s.places)) << s.name;
    nv::THelpWindow* w = nv::THelpWindow::Instance();
    // Lets pending layout and paint events run before the window is inspected and grabbed.
    QApplication::processEvents();
    EXPECT_GT(w->ContentsTree->topLevelItemCount(), 3) << s.name;
    EXPECT_FALSE(w->Browser->toPlainText().isEmpty()) << s.name;
    w->grab().save(QString::fromStdString((folder / s.name).string()));
  }
  // The model pages with their formulas.
  nv::SetProgramHelpFile("Corvina.hlp");
  nv::THelpWindow* w = nv::THelpWindow::Instance();
  // Opened by its file URL instead of a topic number, so this shot does not depend on a context
  // anchor.
  ASSERT_TRUE(w->Open(QUrl::fromLocalFile(Installed() + "/corvina/model-exponential.html"), {}));
  QApplication::processEvents();
  w->grab().save(QString::fromStdString((folder / "help_corvina_exponential_model.png").string()));
}

}  // namespace
