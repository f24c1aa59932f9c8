/*
 * Handles the messages that the suite's other programs send to the main window. TMainProtocol
 * registers its handlers with the endpoint; those that carry data read an identifier or an alias
 * from the frame, check it, and pass it to an open dialog or to a window of the main form. Dialogs
 * are reached through global links that they set and clear. Data set identifiers wait in a queue
 * until the configuration dialog is shown, and ConfigDialogShown then releases them.
 */
#include "corvina/programprotocol.h"

#include <QEvent>
#include <QLocale>
#include <QMetaObject>
#include <limits>

#include "corvina/mainform.h"
#include "corvina/mdichild.h"
#include "corvina/peerprograms.h"
#include "platform/applications.h"
#include "platform/localeformat.h"
#include "platform/messagebus.h"
#include "platform/programendpoint.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"

namespace nv {

namespace {

constexpr const char* kStopSending = "Corvina_StopSendingDataEvent";

// These pointers own nothing and are null while there is no dialog. A link must be set back to
// null before its dialog is destroyed, because the handlers test only for null before using it.
TConfigDialogLink* g_configDialog = nullptr;
TRecordDialogLink* g_openDialog = nullptr;
TRecordDialogLink* g_templateDialog = nullptr;
TMainProtocol* g_protocol = nullptr;

void Broadcast(const char* name, qint64 wParam = 0, qint64 lParam = 0,
               const std::optional<QString>& alias = std::nullopt) {
  if (const unsigned id = RegisteredMessageId(name)) BroadcastMessage(id, wParam, lParam, alias);
}

// The identifier a frame carries: a positive integer, else 0 (the frame is ignored).
int FrameId(const TBusMessage& message) {
  // The upper bound is tested before the cast, so 2147483648 gives 0 and does not wrap to a
  // negative identifier.
  return message.wParam > 0 && message.wParam <= std::numeric_limits<int>::max() ? int(message.wParam) : 0;
}

// The alias a frame names: the name it carries, else the name of its index.
QString FrameAlias(const TBusMessage& message) {
  if (message.alias) return *message.alias;
  // An index that does not fit an int gives an empty alias, which AcceptAlias refuses. Cast
  // unchecked, 4294967297 could become 1 and name a different database.
  if (message.lParam < std::numeric_limits<int>::min() || message.lParam > std::numeric_limits<int>::max())
    return {};
  return CorvinaAliasName(int(message.lParam));
}

// An empty or unknown alias is refused with a message naming it.
bool AcceptAlias(const QString& alias) {
  if (!alias.isEmpty() && TAliasFile().Exists(alias)) return true;
  Host().MessageBox(QString("Unknown database alias \"%1\".").arg(alias).toStdString(), "", mkError, true);
  return false;
}

// Shows a stored record in its open dialog: the dialog moves to the alias, the
// record is located, a hiding filter is switched off.
void LocateRecord(TRecordDialogLink& dialog, int id, const QString& alias, const QString& notFound) {
  // The alias is switched first because the identifier is looked up in that database. The filter
  // is cleared only after a failed search, so a record that is already visible leaves the user's
  // filter in place.
  if (dialog.Alias() != alias) dialog.SwitchAlias(alias);
  if (dialog.Locate(id)) return;
  if (dialog.Filtered()) {
    dialog.ClearFilter();
    dialog.Locate(id);
    return;
  }
  Host().MessageBox((notFound + QString::number(id)).toStdString(), "", mkError, true);
}

// The configuration dialog, when shown, is closed after the user's choice;
// false when the user cancels.
bool CloseConfigDialogFor(const std::string& question) {
  TConfigDialogLink* dialog = g_configDialog;
  if (dialog == nullptr || !dialog->IsShown()) return true;
  switch (AskYesNoCancel(question, "")) {
    case mrYes:
      dialog->OKBtnClick();
      dialog->HideDialog();
      return true;
    case mrNo:
      dialog->CancelBtnClick();
      dialog->HideDialog();
      return true;
    // Any answer but Yes or No counts as cancel: the dialog stays open and the caller must give up
    // its action.
    default:
      return false;
  }
}

}  // namespace

QStringList CorvinaAliasList(const TAliasFile& aliases) {
  QStringList names = aliases.AliasNames();
  names.removeIf([](const QString& name) {
    return name == QLatin1String("MeasurePrivateAlias") || name == QLatin1String("ExperimPrivateAlias");
  });
  return names;
}

// Positions are counted after the two private aliases are removed, and CorvinaAliasName counts the
// same way. With A, MeasurePrivateAlias and B in the file, B has index 1. An unknown alias gives
// -1, which CorvinaAliasName turns into an empty name.
int CorvinaAliasIndex(const QString& alias, const TAliasFile& aliases) {
  const QStringList names = CorvinaAliasList(aliases);
  for (int i = 0; i < names.size(); ++i)
    if (names[i].compare(alias, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QString CorvinaAliasName(int index, const TAliasFile& aliases) {
  const QStringList names = CorvinaAliasList(aliases);
  return index >= 0 && index < names.size() ? names[index] : QString();
}

void SetConfigDialogLink(TConfigDialogLink* link) { g_configDialog = link; }
TConfigDialogLink* ConfigDialogLink() { return g_configDialog; }
void SetOpenDialogLink(TRecordDialogLink* link) { g_openDialog = link; }
TRecordDialogLink* OpenDialogLink() { return g_openDialog; }
void SetTemplateDialogLink(TRecordDialogLink* link) { g_templateDialog = link; }
TRecordDialogLink* TemplateDialogLink() { return g_templateDialog; }

// The dialog must already be linked and report itself as shown, otherwise the flush leaves the
// queue as it is.
void ConfigDialogShown() {
  if (g_protocol != nullptr) g_protocol->FlushPendingDataSets();
}

// For a running program the error state is cleared after activation, so a failed activation does
// not stop the send. Otherwise the program is started and send is kept until its ready message
// arrives.
bool FindInMeasurementsDatabase(std::function<void()> send, const QString& folder) {
  if (IsApplicationRunning(kMeasurementsProgram.Title)) {
    ActivateApplication(kMeasurementsProgram.Title);
    LibErrorSet(0, "FindInMeasurementsDatabase");
    if (send) send();
    return true;
  }
  return RunDatabaseProgram(kMeasurementsProgram, std::move(send), folder);
}

void SendLocateDataSet(int dataSetId, const QString& alias) {
  Broadcast("Halyard_LocateDataEvent", dataSetId, CorvinaAliasIndex(alias), alias);
}

TMainProtocol::TMainProtocol(TMainForm& form, TProgramEndpoint& endpoint) : QObject(&form), form_(form) {
  g_protocol = this;
  auto on = [&](const char* name, void (TMainProtocol::*handler)(const TBusMessage&)) {
    endpoint.AddHandler(
        name, [this, handler](const TBusMessage& m) { (this->*handler)(m); }, this);
  };
  endpoint.AddHandler(
      "Corvina_InitEvent", [](const TBusMessage&) { RaiseProcessRootWindow(); }, this);
  on("Corvina_PrepareToAddDataEvent", &TMainProtocol::PrepareToAddData);
  on("Corvina_AddDataSetEvent", &TMainProtocol::AddDataSet);
  on("Corvina_OpenExperimentEvent", &TMainProtocol::OpenExperiment);
  on("Corvina_OpenTemplateEvent", &TMainProtocol::OpenTemplate);
  endpoint.AddHandler(
      "Quillon_IsReadyEvent", [this](const TBusMessage&) { TemplatesProgramReady(); }, this);
  // This handler and the next read the link when the message arrives, since the dialog may come
  // and go after registration.
  endpoint.AddHandler(
      "Halyard_DSChangeDataEvent",
      [](const TBusMessage&) {
        if (g_configDialog != nullptr && g_configDialog->IsShown()) g_configDialog->DataSetsChanged();
      },
      this);
  endpoint.AddHandler(
      "Halyard_ObsChangeDataEvent",
      [](const TBusMessage&) {
        if (g_configDialog != nullptr && g_configDialog->IsShown()) g_configDialog->ObservationsChanged();
      },
      this);
  form.installEventFilter(this);
}

// The global is cleared only if it still points here; a protocol object created later may have
// replaced it.
TMainProtocol::~TMainProtocol() {
  if (g_protocol == this) g_protocol = nullptr;
}

// The base class returns false, so the form still receives the event itself.
bool TMainProtocol::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &form_ && event->type() == QEvent::LocaleChange) LocaleChanged();
  return QObject::eventFilter(watched, event);
}

void TMainProtocol::LocaleChanged() {
  FillFormatSettings(QLocale());
  for (TMdiChildForm* child : form_.Children()) child->RefreshForLocale();
}

// Prepares a window for the data sets that follow. Each refusal after a bad alias or a cancelled
// question broadcasts the stop message, so the sender can end its loop. The configuration slot at
// the end is called by its name as text, so renaming it there breaks the call without a compile
// error.
void TMainProtocol::PrepareToAddData(const TBusMessage& message) {
  const QString alias = FrameAlias(message);
  if (!AcceptAlias(alias)) {
    Broadcast(kStopSending);
    return;
  }
  TConfigDialogLink* dialog = g_configDialog;
  if (dialog != nullptr && dialog->IsShown() && dialog->MeasurementsAlias() != alias &&
      !CloseConfigDialogFor(
          "The data came from data base to be added to the experiment.\n"
          "The experiment that is currently being configured has different alias and cannot "
          "accept these data.\nSave changes to the current experiment?\n\n"
          "Use \"Cancel\" button to cancel the data loading.")) {
    Broadcast(kStopSending);
    return;
  }
  // A new announcement starts a new send loop: what waited for a dialog that
  // never showed is dropped.
  pending_.clear();

  // A window without an alias takes on the incoming one; a window bound to a different alias
  // cannot mix databases, so a new window is made.
  TMdiChildForm* receiver = form_.ActiveChild();
  if (receiver == nullptr || (!receiver->MeasureAlias().isEmpty() && receiver->MeasureAlias() != alias))
    receiver = form_.AddExperimentWindow();
  if (receiver->MeasureAlias().isEmpty()) receiver->SetMeasureAlias(alias);
  // An open configuration dialog takes the identifiers itself, so no second one is opened.
  if (dialog != nullptr && dialog->IsShown()) return;

  if (receiver->isRunning()) {
    const int answer = Host().MessageBox(
        "The data came from data base to be added in the experiment.\n"
        "The currently active experiment is executed and cannot receive data until the analysis will be "
        "accomplished.\n\nDo you want these data to be added in newly created experiment?",
        "", mkQuestion, true);
    if (answer != mrYes) {
      Broadcast(kStopSending);
      return;
    }
    receiver = form_.AddExperimentWindow();
    receiver->SetMeasureAlias(alias);
  }
  // Opened once the broadcast has been answered: the dialog runs modally.
  QMetaObject::invokeMethod(receiver, "ConfigurationBtnClick", Qt::QueuedConnection);
}

// Every identifier goes through the queue, even with the dialog open, which keeps the order of
// arrival. If 5 and 8 come before the dialog is shown, they wait and are added as 5, then 8.
void TMainProtocol::AddDataSet(const TBusMessage& message) {
  const int id = FrameId(message);
  if (id == 0) return;
  pending_.push_back(id);
  FlushPendingDataSets();
}

// The identifier is removed before it is added, so a nested call during AddDataSetByID cannot add
// it twice. The dialog is tested again on each round; if it closes midway, the rest stays queued.
void TMainProtocol::FlushPendingDataSets() {
  while (!pending_.empty() && g_configDialog != nullptr && g_configDialog->IsShown()) {
    const int id = pending_.front();
    pending_.pop_front();
    g_configDialog->AddDataSetByID(id);
  }
}

// The user may still cancel at the configuration question, so it comes before anything is opened.
// An open record dialog is moved to the experiment; without one, the main form opens it directly.
void TMainProtocol::OpenExperiment(const TBusMessage& message) {
  const int id = FrameId(message);
  if (id == 0) return;
  const QString alias = FrameAlias(message);
  if (!AcceptAlias(alias)) return;
  if (!CloseConfigDialogFor("Another experiment came from DataBase to be loaded!\n"
                            "Save changes to the current experiment?\n\n"
                            "Use \"Cancel\" button to cancel the loading of new experiment."))
    return;
  if (TRecordDialogLink* dialog = g_openDialog) {
    LocateRecord(*dialog, id, alias, "Cannot find the specified experiment. ExperimentID = ");
    return;
  }
  form_.OpenStoredAnalysis(id, alias);
}

// Without a template dialog the frame is dropped before the alias is checked, so no error box
// appears.
void TMainProtocol::OpenTemplate(const TBusMessage& message) {
  TRecordDialogLink* dialog = g_templateDialog;
  if (dialog == nullptr) return;
  const int id = FrameId(message);
  if (id == 0) return;
  const QString alias = FrameAlias(message);
  if (!AcceptAlias(alias)) return;
  LocateRecord(*dialog, id, alias, "Cannot find the specified Template. TemplateID = ");
}

// Tells the templates program whether a template can be received now: 1 with a linked template
// dialog, 0 without.
void TMainProtocol::TemplatesProgramReady() {
  Broadcast("Quillon_SendTemplateEnableEvent", g_templateDialog != nullptr ? 1 : 0, 0);
}

}  // namespace nv
