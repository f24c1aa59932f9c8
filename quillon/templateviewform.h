#pragma once
#include <QDialog>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "dbcomponents/aboutbox.h"
#include "platform/aliasfile.h"
#include "platform/database.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolButton;

namespace nv {

class TDataSource;
class TDBEdit;
class TDBGrid;
class TDBGridSearch;
class TDBMemo;
class TDBNavigator;
class TDBStatusLabel;
class TDBText;
class TFilterDialog;
class TProgramEndpoint;
class TQuickSearch;
class TTable;
struct TBusMessage;

}  // namespace nv

namespace nv::quillon {

class TQuillonImportExportForm;
class TTemplateViews;

// The About box of the templates program.
class TAboutForm : public TDBAboutBox {
  Q_OBJECT

 public:
  explicit TAboutForm(QWidget* parent = nullptr);
};

// The templates program's main window: the templates of the analysis
// database's Templates table as a form or a datasheet, the four views of the
// current template, sort, search and filter, sending the current template to
// the main program, copying templates between databases, and the table's
// maintenance. Messages of the other programs arrive through the endpoint.
class TTemplateViewForm : public QMainWindow {
  Q_OBJECT

 public:
  // The endpoint may be null (no messages are sent or handled then).
  explicit TTemplateViewForm(TProgramEndpoint* endpoint = nullptr, QWidget* parent = nullptr);
  ~TTemplateViewForm() override;

  // The alias file the window resolves aliases with (the standard one unless set).
  void SetAliasFile(const TAliasFile& aliases);
  const TAliasFile& AliasFile() const { return alias_file_; }
  // Sends a message to the other programs; replaceable for tests.
  std::function<void(const QString& name, qint64 wParam, qint64 lParam, const std::optional<QString>& alias)>
      Broadcast;

  QStringList TableFiles;
  TTable* tbTemplates;
  TDataSource* dsTemplates;

  // Controls.
  QFrame* SpeedPanel;
  QToolButton* FormViewBtn;
  QToolButton* TableViewBtn;
  TDBNavigator* tDbNav971;
  QToolButton* OpenTemplateBtn;
  QToolButton* AscSortSBtn;
  QToolButton* DescSortSBtn;
  QToolButton* FindSBtn;
  QToolButton* FilterSBtn;
  QToolButton* HelpBtn;
  QTabWidget* PageControl2;
  QWidget* TabSheet3;
  QWidget* TabSheet4;
  TDBText* IDDBText;
  TDBEdit* EditName;
  TDBMemo* MemoDescription;
  TDBGrid* TemplatesGrid;
  QSplitter* Splitter2;
  QWidget* ConfigPanel;
  TTemplateViews* Views;
  TDBStatusLabel* DBStatusLabel1;
  QLabel* StatusPanel0;
  QLabel* StatusPanel1;
  TDBGridSearch* DBGridSearch1;
  TFilterDialog* FilterDialog1;
  TQuickSearch* QuickSearch2;
  std::unique_ptr<TQuillonImportExportForm> CopyDialog;

  // Menu commands.
  QAction* LinkTables1;
  QAction* Import1;
  QAction* Export1;
  QAction* OpenTemplate2;
  QAction* Exit1;
  QMenu* Sort2;
  QMenu* Find2;
  QAction* Filter2;
  QAction* RemoveFilter2;
  QAction* PackTable1;
  QAction* EmptyTable1;
  QAction* CheckTable1;
  QAction* RepairTable1;
  QAction* About1;
  QMenu* TemplatesPopupMenu;
  QAction* Delete1;
  QAction* Edit1;
  QAction* Post1;
  QAction* Cancel1;
  QMenu* Sort1;
  QMenu* Find1;
  QAction* Filter1;
  QAction* RemoveFilter1;
  QAction* OpenTemplate1;
  QMenu* View2;
  QAction* ViewasForm1;
  QAction* ViewasDatasheet1;

  // Opens the table on the configured alias (the first show does this).
  void OpenTemplatesTable();
  // The messages the window handles.
  void LocateTemplate(const TBusMessage& message);
  void SendTemplateEnable(const TBusMessage& message);

  void EnableSearchCommands();
  void DisableSearchCommands();
  void DisableDatabaseCommands();

 public slots:
  void dsTemplatesStateChange();
  void dsTemplatesDataChange();
  void tbTemplatesAfterInsert();
  void tbTemplatesAfterDelete();
  void TemplatesPopupMenuPopup();
  void FormViewBtnClick();
  void TableViewBtnClick();
  void AscSortSBtnClick();
  void DescSortSBtnClick();
  void FindSBtnClick();
  void FilterSBtnClick();
  void RemoveFilter1Click();
  void Edit1Click();
  void Post1Click();
  void Cancel1Click();
  void Delete1Click();
  void OpenTemplateBtnClick();
  void PackTable1Click();
  void EmptyTable1Click();
  void CheckTable1Click();
  void RepairTable1Click();
  // Chooses the templates database among the aliases whose database holds the
  // templates table and opens it; the choice is the user's analysis alias from then on.
  void LinkTables1Click();
  void Import1Click();
  void Export1Click();
  void About1Click();
  void Exit1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildMenus();
  void FocusChanged(QWidget* old, QWidget* now);
  void SortByFocusedField(int direction);
  void ShowCopyDialog(std::uint8_t mode);
  void EmptyViews();

  TProgramEndpoint* endpoint_;
  TAliasFile alias_file_;
  TDatabase database_;
  bool shown_ = false;
  bool database_commands_disabled_ = false;
};

}  // namespace nv::quillon
