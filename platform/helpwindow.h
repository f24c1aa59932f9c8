#pragma once
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <map>

#include "platform/help.h"

class QLineEdit;
class QListWidget;
class QStatusBar;
class QTabWidget;
class QTextBrowser;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace nv {

// The help window of a program: a page browser with the book's contents, back
// and forward through the pages seen, and a search across the book's pages.
// It reads only what ReadHelpFile lets through; a link that leads out of the
// help opens in the desktop's browser or mail program (http, https, mailto)
// or is refused in the status line.
// One window a program, made on first use. While a modal dialog runs, the
// window belongs to it, so that it stays usable beside the dialog; when the
// dialog closes the window goes on on its own.
class THelpWindow final : public QWidget {
  Q_OBJECT

 public:
  static THelpWindow* Instance();

  // Shows url (a page of the help folder, with the topic's anchor as its
  // fragment) and brings the window to the front. When the page holds an
  // anchor named after one of places (nearest first), it scrolls there.
  bool Open(const QUrl& url, const QStringList& places);

  // Finds the pages of the book that hold every word of text (case does not
  // matter), most mentions first, and lists them under Search. Returns how many.
  int Search(const QString& text);

  // The book whose contents the window shows.
  const QString& Book() const { return book_; }

  QToolButton *BackBtn, *ForwardBtn, *ContentsBtn;
  QTabWidget* NavigationTabs;
  QTreeWidget* ContentsTree;
  QLineEdit* SearchEdit;
  QListWidget* SearchResults;
  QTextBrowser* Browser;
  QStatusBar* StatusBar;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  THelpWindow();
  void ShowBook(const QString& book);
  void FollowLink(const QUrl& link);
  void OpenSearchResult(int row);
  void FollowModalOwner();
  void LeaveOwner();
  QStringList BookPages() const;
  QString PlainText(const QString& path);

  QString book_;
  QString search_word_;
  THelpIndex index_;
  std::map<QString, QString> plain_text_;  // page path -> its text, read on the first search
};

}  // namespace nv
