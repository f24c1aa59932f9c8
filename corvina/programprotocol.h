#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

#include "platform/aliasfile.h"

namespace nv {

class TMdiChildForm;
class TProgramEndpoint;
struct TBusMessage;

// The alias index of the main program's messages: the position of an alias in
// the alias list without the analysis module's two connection names
// ("MeasurePrivateAlias", "ExperimPrivateAlias", spelled exactly so). The index
// ignores letter case and is -1 for an alias not in the list; the name of an
// index outside the list is empty.
QStringList CorvinaAliasList(const TAliasFile& aliases = TAliasFile());
int CorvinaAliasIndex(const QString& alias, const TAliasFile& aliases = TAliasFile());
QString CorvinaAliasName(int index, const TAliasFile& aliases = TAliasFile());

// What the main window uses of the program-wide experiment configuration
// dialog. The dialog installs itself with SetConfigDialogLink while it lives
// and calls ConfigDialogShown once it shows an experiment.
class TConfigDialogLink {
 public:
  virtual ~TConfigDialogLink() = default;
  virtual bool IsShown() const = 0;
  // The measurements alias its data-set list shows.
  virtual QString MeasurementsAlias() const = 0;
  virtual void OKBtnClick() = 0;
  virtual void CancelBtnClick() = 0;
  virtual void HideDialog() = 0;
  // Shows the data sets page, then adds a measured data set by identifier.
  virtual void AddDataSetByID(int dataSetId) = 0;
  // The measurements program changed its data sets or observations.
  virtual void DataSetsChanged() = 0;
  virtual void ObservationsChanged() = 0;
};
void SetConfigDialogLink(TConfigDialogLink* link);
TConfigDialogLink* ConfigDialogLink();
// Adds the data sets that arrived while the dialog was hidden, in arrival order.
void ConfigDialogShown();

// An open dialog over a table of stored records (the open-experiment dialog,
// the templates dialog).
class TRecordDialogLink {
 public:
  virtual ~TRecordDialogLink() = default;
  virtual QString Alias() const = 0;
  // Reopens the table on the alias and shows "Alias: " + alias.
  virtual void SwitchAlias(const QString& alias) = 0;
  // Makes the record current; false when the table shows no such record.
  virtual bool Locate(int id) = 0;
  virtual bool Filtered() const = 0;
  // Switches the filter off and relabels the list.
  virtual void ClearFilter() = 0;
};
void SetOpenDialogLink(TRecordDialogLink* link);
TRecordDialogLink* OpenDialogLink();
void SetTemplateDialogLink(TRecordDialogLink* link);
TRecordDialogLink* TemplateDialogLink();

// Find in database: a running measurements program is brought forward (a
// failed activation is not reported) and send runs at once; otherwise the
// program is started from folder (the program's own folder by default) and
// send runs when it reports ready, replacing what an earlier Find left
// waiting. False when the start failed (the failure is shown).
bool FindInMeasurementsDatabase(std::function<void()> send, const QString& folder = QString());
// Asks the measurements program to show a data set of the alias.
void SendLocateDataSet(int dataSetId, const QString& alias);

// What the protocol needs of the main window: its experiment windows, a new
// one, and opening a stored analysis. The window sets the hooks.
struct TMainWindowHooks {
  std::function<QList<TMdiChildForm*>()> Children;
  std::function<TMdiChildForm*()> ActiveChild;
  std::function<TMdiChildForm*()> AddExperimentWindow;
  std::function<void(int analysisId, const QString& alias)> OpenStoredAnalysis;
};

// The main window's side of the messages the other programs send it.
class TMainProtocol : public QObject {
  Q_OBJECT

 public:
  // Lives as the window's child and follows its locale changes.
  TMainProtocol(QWidget& window, TMainWindowHooks hooks, TProgramEndpoint& endpoint);
  ~TMainProtocol() override;

  // Data sets that wait for the configuration dialog, in arrival order.
  const std::deque<int>& PendingDataSets() const { return pending_; }
  void FlushPendingDataSets();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PrepareToAddData(const TBusMessage& message);
  void AddDataSet(const TBusMessage& message);
  void OpenExperiment(const TBusMessage& message);
  void OpenTemplate(const TBusMessage& message);
  void TemplatesProgramReady();
  void LocaleChanged();

  QWidget& window_;
  TMainWindowHooks hooks_;
  std::deque<int> pending_;
};

}  // namespace nv
