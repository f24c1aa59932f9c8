/*
 * Builds pages and controls shared by the import wizards, checks the numbers typed in them, and
 * runs, undoes or reports the import. The kit binds named edits to the wizard's data source, and
 * the page builders store pointers to them in control structs, so the build must come before any
 * entry list or check that uses those pointers. A check goes from a list of entries through
 * FirstRefused and Refusal, which parses the text and then tests its range, and gives back the
 * offending entry with a message. The import returns its failure as a stored exception, which
 * ShowImportFailure can later turn into a message box.
 */
#include "halyard/wizardpages.h"

#include <QAction>
#include <QCoreApplication>
#include <QBoxLayout>
#include <QDir>
#include <QFileSystemModel>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTreeView>
#include <algorithm>

#include "dbcomponents/dbactivegrid.h"
#include "dbcomponents/dbmaintenance.h"
#include "dbcomponents/dbcontrols.h"
#include "dbcomponents/gridfit.h"
#include "halyard/dbmodule.h"
#include "measurementdb/importservice.h"
#include "platform/dberror.h"
#include "readers/filedataloader.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv::halyard {

// ---------------------------------------------------------------- number entries

namespace {

struct TAcceptsTexts {
  TAccepts accepts;
  const char* text;
  const char* note;
};

// One row for each TAccepts value. A new value needs a row here and a case in InRange; without the
// row, TextsOf would describe it with the first one.
const TAcceptsTexts kAccepts[] = {
    {TAccepts::AboveZero, "a number more than 0", "> 0"},
    {TAccepts::ZeroOrMore, "a number of 0 or more", "0 or more"},
    {TAccepts::Dimension, "2 or 3", "2 or 3"},
    {TAccepts::Channel, "a whole number from 0 to 32767", "0 to 32767"},
    {TAccepts::AnyNumber, "a number", ""},
};

const TAcceptsTexts& TextsOf(TAccepts accepts) {
  for (const TAcceptsTexts& t : kAccepts)
    if (t.accepts == accepts) return t;
  return kAccepts[0];
}

// Decides which parser ReadNumber uses: these kinds go through the integer parser, so "2.5" fails
// as unreadable before its range is looked at.
bool IsWhole(TAccepts accepts) { return accepts == TAccepts::Dimension || accepts == TAccepts::Channel; }

// The number a text stands for, in the user's format or with '.'; false when none.
bool ReadNumber(const QString& text, TAccepts accepts, double& value) {
  const std::string s = text.trimmed().toStdString();
  if (IsWhole(accepts)) {
    int whole = 0;
    if (!TryStrToInt(s, whole)) return false;
    value = whole;
    return true;
  }
  try {
    // The throwing conversion is reused so that the check and the code that later reads the entry
    // agree on what counts as a number; only its conversion error becomes false, other exceptions
    // pass through.
    value = WizardNumber(text);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// Expects a value ReadNumber has already parsed. The bounds are inclusive except for AboveZero: 0
// is refused there but accepted by ZeroOrMore, and 32767 is still a valid channel.
bool InRange(TAccepts accepts, double value) {
  switch (accepts) {
    case TAccepts::AboveZero:
      return value > 0;
    case TAccepts::ZeroOrMore:
      return value >= 0;
    case TAccepts::Dimension:
      return value == 2 || value == 3;
    case TAccepts::Channel:
      return value >= 0 && value <= 32767;
    case TAccepts::AnyNumber:
      return true;
  }
  return false;
}

// The note beside an entry: shown, hidden, enabled and disabled with its entry.
class TEntryNote : public QLabel {
 public:
  // The note has no parent yet; the layout it is added to supplies one. It listens to the edit
  // instead of being told, so code that hides or disables the edit need not know about the note.
  TEntryNote(QLineEdit* edit, const QString& text) : QLabel(text), edit_(edit) {
    edit->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == edit_) {
      switch (event->type()) {
        // ShowToParent and HideToParent arrive when the edit itself is shown or hidden, even while
        // its tab page is not the current one, so the note stays in step on pages in the
        // background. Showing a label without a parent would open it as a window of its own, hence
        // the test.
        case QEvent::ShowToParent:
          if (parentWidget()) show();
          break;
        case QEvent::HideToParent:
          hide();
          break;
        case QEvent::EnabledChange:
          setEnabled(edit_->isEnabled());
          break;
        default:
          break;
      }
    }
    // The event is only observed: the base filter returns false, so the edit still handles it.
    return QLabel::eventFilter(watched, event);
  }

 private:
  QLineEdit* edit_;
};

}  // namespace

// Tries the user's format first, then the same text with commas turned into points. Where the
// decimal sign is a comma, "1.5" refused by the first attempt is read as 1.5 by the second. The
// order matters: a text valid in the user's format must not be reinterpreted.
double WizardNumber(const QString& text) {
  const std::string typed = text.trimmed().toStdString();
  double value = 0;
  if (TryStrToFloat(typed, value)) return value;
  std::string point = typed;
  std::replace(point.begin(), point.end(), ',', '.');
  try {
    return StrWithPointToFloat(point);
  } catch (const EConvertError&) {
    // Converting the original text again makes the error that leaves this function concern what
    // the user typed, not the copy with replaced commas.
    return StrToFloat(typed);
  }
}

QString AcceptsText(TAccepts accepts) { return QLatin1String(TextsOf(accepts).text); }

QString AcceptsNote(TAccepts accepts) { return QLatin1String(TextsOf(accepts).note); }

// Takes the explicit name, then the label's text, then the edit's object name. "&Start channel:"
// becomes "Start channel". The edit must not be null when both the name and the label are absent.
QString EntryName(const TNumberEntry& entry) {
  if (!entry.name.isEmpty()) return entry.name;
  QString name = entry.label ? entry.label->text() : entry.edit->objectName();
  name.remove(QLatin1Char('&'));
  name = name.trimmed();
  // The trim before this test lets a caption such as "Total: " lose its colon too; the trim after
  // it removes a space left in front of the colon.
  if (name.endsWith(QLatin1Char(':'))) name.chop(1);
  return name.trimmed();
}

QString RefusalOf(const TNumberEntry& entry) {
  return Refusal(EntryName(entry), entry.edit->text(), entry.accepts, entry.required);
}

// The tests run in the order empty, unreadable, out of range. For a channel, "abc" gives a message
// that quotes the text, while "40000" parses and gives only the accepted range. An empty optional
// field is accepted without being parsed.
QString Refusal(const QString& name, const QString& typed, TAccepts kind, bool required) {
  const QString text = typed.trimmed();
  const QString field = QStringLiteral("Field '%1'").arg(name);
  const QString accepts = AcceptsText(kind);
  if (text.isEmpty())
    return required ? field + QStringLiteral(" is required: it must be ") + accepts + QLatin1Char('.')
                    : QString();
  double value = 0;
  if (!ReadNumber(text, kind, value))
    return field + QStringLiteral(" must be ") + accepts + QStringLiteral(", not \"") + text +
           QStringLiteral("\".");
  if (!InRange(kind, value)) return field + QStringLiteral(" must be ") + accepts + QLatin1Char('.');
  return {};
}

// The returned pointer refers into the caller's vector and is valid only as long as that vector
// lives unchanged. An accepted entry leaves the message empty, so after a non-empty list without
// refusals it is empty; an empty list leaves it untouched.
const TNumberEntry* FirstRefused(const std::vector<TNumberEntry>& entries, QString& message) {
  for (const TNumberEntry& e : entries) {
    message = RefusalOf(e);
    if (!message.isEmpty()) return &e;
  }
  return nullptr;
}

void TWizardNumberEdit::focusOutEvent(QFocusEvent* event) {
  const QString typed = text().trimmed();
  double value = 0;
  // AboveZero serves here only to select the floating-point parser; the range is not tested. A
  // value such as -1 or a dimension of 5 therefore takes the normal data-aware path and is left to
  // the page check.
  const bool number = typed.isEmpty() || ReadNumber(typed, TAccepts::AboveZero, value);
  if (number) {
    TDBEdit::focusOutEvent(event);
    return;
  }
  // Skips the TDBEdit handler and goes straight to the plain edit, which still needs the event for
  // its cursor and selection state.
  QLineEdit::focusOutEvent(event);
}

// ---------------------------------------------------------------- the page kit

QWidget* TWizardPageKit::Page(const char* name, const char* caption) const {
  // The tab widget takes ownership of the page, and tabs appear in the order in which the pages
  // are built.
  auto* w = Named(new QWidget, name);
  pages_->addTab(w, QLatin1String(caption));
  return w;
}

TDBEdit* TWizardPageKit::Edit(const char* name, const char* field) const {
  auto* e = Named(new TDBEdit, name);
  e->SetDataSource(source_);
  e->SetDataField(QLatin1String(field));
  return e;
}

// Differs from Edit only in the class created, whose focus handling tolerates unreadable text. The
// accepted kind is not stored in the edit: it is given separately to Note and to the entry lists,
// and these must agree.
TDBEdit* TWizardPageKit::NumberEdit(const char* name, const char* field) const {
  auto* e = Named(new TWizardNumberEdit, name);
  e->SetDataSource(source_);
  e->SetDataField(QLatin1String(field));
  return e;
}

QLabel* TWizardPageKit::Label(const char* name, const char* text) {
  return Named(new QLabel(QLatin1String(text)), name);
}

QLabel* TWizardPageKit::Label(const char* name, const char* text, QWidget* buddy) {
  QLabel* label = Label(name, text);
  label->setBuddy(buddy);
  return label;
}

// The edit must already have its object name, since the note's name is derived from it:
// "EditDimension" gives "EditDimensionNote".
QLabel* TWizardPageKit::Note(QLineEdit* edit, TAccepts accepts) {
  auto* note = new TEntryNote(edit, AcceptsNote(accepts));
  note->setObjectName(edit->objectName() + QStringLiteral("Note"));
  // The filter reports only later changes, so the present enabled state is copied once here.
  note->setEnabled(edit->isEnabled());
  edit->setToolTip(QStringLiteral("Accepts ") + AcceptsText(accepts));
  return note;
}

// ---------------------------------------------------------------- the import of a Finish

TWizardImport RunWizardImport(TDBModule& module, const TImportPlan& plan, TStoredFileQuestion* question,
                              TPassingSink* tap) {
  TImportResult imported;
  TWizardImport result;
  {
    // The inner block ends the wait cursor before any message box opens, so the user does not
    // answer a box under the hourglass.
    TWaitCursor wait;
    imported = module.Import(plan, question, tap, result.DataSetID);
  }
  // Boxes collected during the import are shown whether it succeeded or failed, and before the
  // caller gets the result, so they precede any failure message.
  for (const TBoxRequest& box : imported.Boxes) Host().ShowBox(box);
  result.Failure = imported.Failure;
  // On success File stays empty and DataSet stays -1, so callers should read them only when
  // Failure is set.
  if (result.Failure) {
    result.File = imported.File;
    result.DataSet = imported.DataSet;
  }
  return result;
}

void RemoveWizardDataSet(TDBModule& module, int& storedID) {
  TDataSet* d = module.DataSets;
  // A row still being inserted is dropped by the cancel alone; this path returns without searching
  // or deleting and leaves storedID as it was.
  if (d->State() == TDataSetState::Insert) {
    d->Cancel();
    return;
  }
  if (d->State() == TDataSetState::Edit) d->Cancel();
  // DeleteDataSet is given no ID, so the search must succeed first; if the row is not found,
  // nothing is deleted. Edits in progress were cancelled above before the search moves to another
  // row.
  if (storedID != 0 && d->Locate(QStringLiteral("DataSetID"), storedID)) module.DeleteDataSet(true);
  // Clearing the caller's ID keeps a second call from looking for the same data set again.
  storedID = 0;
}

// Failure must hold an exception, because rethrowing a null pointer is undefined. The specific
// handlers stand before std::exception, which would otherwise take their errors. An empty text
// means no box, so describe can also suppress the message by returning one.
void ShowImportFailure(const std::exception_ptr& failure,
                       const std::function<QString(const std::exception& error, bool database)>& describe) {
  QString text;
  const char* caption = "";
  TBoxIcon icon = TBoxIcon::kError;
  try {
    std::rethrow_exception(failure);
  } catch (const EAbort&) {
    // The message was shown where the refusal was made.
  } catch (const EFOpenError& e) {
    text = QString::fromStdString(e.what());
    caption = "File Error";
    icon = TBoxIcon::kWarning;
  } catch (const EDBEngineError& e) {
    text = describe(e, true);
  } catch (const std::exception& e) {
    text = describe(e, false);
  }
  if (!text.isEmpty()) Host().ShowBox({text.toStdString(), caption, icon, bbOk, mrOk, TBoxBeep::kDefault});
}

// ---------------------------------------------------------------- folder browser

void TFolderBrowser::Show(const QString& folder) const {
  // The box is updated even when the model has no index for the folder; the tree then keeps its
  // current selection. Selecting the index in code does not emit clicked, so Show can be called
  // from the chosen callback without calling it again.
  FolderEdit->setText(QDir::toNativeSeparators(folder));
  const QModelIndex index = Model->index(folder);
  if (!index.isValid()) return;
  Tree->setCurrentIndex(index);
  Tree->scrollTo(index);
}

namespace {

// The folder box: Enter opens the typed folder and ends there, without
// pressing the wizard's default button as well.
class TFolderEdit : public QLineEdit {
 public:
  std::function<void()> OnEnter;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
      return QLineEdit::keyPressEvent(event);
    // The accepted event does not travel on to the dialog. As the base class is not called for
    // Enter, returnPressed and editingFinished are not emitted for it either; code that reacts to
    // Enter must use OnEnter.
    event->accept();
    if (OnEnter) OnEnter();
  }
};

}  // namespace

// The model belongs to the owner, while the widgets get their parent through the layout. The owner
// is also the context of the click connection, which ends when the owner is destroyed.
TFolderBrowser BuildFolderBrowser(QObject* owner, QBoxLayout* layout,
                                  const std::function<void(const QString&)>& chosen) {
  TFolderBrowser b;
  auto* edit = Named(new TFolderEdit, "FolderEdit");
  b.FolderEdit = edit;
  b.FolderLabel = TWizardPageKit::Label("FolderLabel", "F&older:", b.FolderEdit);
  b.Model = new QFileSystemModel(owner);
  b.Model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  // Setting the root path starts the model's loading and watching of folders. The tree gets no
  // root index of its own, so it shows the file system from the top.
  b.Model->setRootPath(QDir::rootPath());
  b.Tree = Named(new QTreeView, "DataDirectoryListBox");
  b.Tree->setModel(b.Model);
  // Column 0 holds the folder name; the remaining columns of the model are details that the tree
  // leaves out.
  for (int c = 1; c < b.Model->columnCount(); ++c) b.Tree->hideColumn(c);
  b.Tree->header()->hide();
  auto* row = new QHBoxLayout;
  row->addWidget(b.FolderLabel);
  row->addWidget(b.FolderEdit, 1);
  layout->addLayout(row);
  layout->addWidget(b.Tree, 1);
  // The lambdas outlive this function, so they capture copies of the pointers and of the callback,
  // never the local struct.
  QFileSystemModel* model = b.Model;
  QObject::connect(b.Tree, &QTreeView::clicked, owner,
                   [model, chosen](const QModelIndex& index) { chosen(model->filePath(index)); });
  edit->OnEnter = [edit, chosen] {
    const QString typed = QDir::fromNativeSeparators(edit->text().trimmed());
    // Only the leading "~" is replaced: with the home folder /home/user, "~/data" becomes
    // "/home/user/data".
    const QString folder = typed.startsWith(QLatin1Char('~')) ? QDir::homePath() + typed.mid(1) : typed;
    // The test for empty text is needed because QDir treats an empty path as the current folder,
    // which exists. A relative path is resolved against the current folder and passed on as
    // absolute.
    if (!folder.isEmpty() && QDir(folder).exists()) {
      chosen(QDir(folder).absolutePath());
      return;
    }
    Host().ShowBox({QStringLiteral("The folder '%1' does not exist.").arg(edit->text()).toStdString(),
                    std::string(), TBoxIcon::kError, bbOk, mrOk, TBoxBeep::kDefault});
    // The refused text stays in the box, selected, so that typing replaces it.
    edit->setFocus();
    edit->selectAll();
  };
  return b;
}

QString StartFolder(const QString& remembered) {
  // An empty remembered path must be excluded first, or QDir would take it for the current folder
  // and the home folder would not be used.
  if (!remembered.isEmpty() && QDir(remembered).exists()) return QDir(remembered).absolutePath();
  return QDir::homePath();
}

void BuildGuestSamplePage(const TWizardPageKit& kit, const char* caption, TDBModule& module, QObject* owner,
                          TGuestSampleControls& c) {
  auto* l = new QHBoxLayout(kit.Page("GuestSampleTabSheet", caption));
  c.GuestsGroupBox = Named(new QGroupBox(QStringLiteral(" Guests ")), "GuestsGroupBox");
  auto* gl = new QVBoxLayout(c.GuestsGroupBox);
  c.GuestsGrid = Named(new TDBActiveGrid, "GuestsGrid");
  c.GuestsGrid->SetDataSet(module.Guests);
  auto& gc = c.GuestsGrid->GetColumns();
  gc.Add(QStringLiteral("GuestID"), QStringLiteral("ID"));
  for (const char* f : {"Guest", "Organization", "Address", "Tel", "Fax"}) gc.Add(QLatin1String(f));
  FitColumnsToContents(c.GuestsGrid->Grid);
  gl->addWidget(c.GuestsGrid);
  c.SamplesGroupBox = Named(new QGroupBox(QStringLiteral(" Samples ")), "SamplesGroupBox");
  auto* sl = new QVBoxLayout(c.SamplesGroupBox);
  c.SamplesGrid = Named(new TDBActiveGrid, "SamplesGrid");
  c.SamplesGrid->SetDataSet(module.Samples);
  c.SamplesGrid->GetColumns().Add(QStringLiteral("SampleID"), QStringLiteral("ID"));
  c.SamplesGrid->GetColumns().Add(QStringLiteral("Sample"));
  FitColumnsToContents(c.SamplesGrid->Grid);
  sl->addWidget(c.SamplesGrid);
  sl->addWidget(new QLabel(QStringLiteral("  Sample description:  ")));
  c.SamplesDescriptionDBMemo = Named(new TDBMemo, "SamplesDescriptionDBMemo");
  c.SamplesDescriptionDBMemo->SetDataSource(module.SourceSamples);
  c.SamplesDescriptionDBMemo->SetDataField(QStringLiteral("Description"));
  sl->addWidget(c.SamplesDescriptionDBMemo);
  l->addWidget(c.GuestsGroupBox, 3);
  l->addWidget(c.SamplesGroupBox, 2);
  // The filters go on the inner grids, not on the TDBActiveGrid around them, because the inner
  // widget is the one that receives the events. The owner must handle them in its own eventFilter.
  c.GuestsGrid->Grid->installEventFilter(owner);
  c.SamplesGrid->Grid->installEventFilter(owner);
  c.SamplesDescriptionDBMemo->installEventFilter(owner);
}

QLabel* BuildParametersPage(const TWizardPageKit& kit, TDBModule& module, QObject* owner,
                            TDataSetParameterControls& c, const char* timeStepLabelName, int parametersHelp,
                            int extParametersHelp) {
  auto* l = new QVBoxLayout(kit.Page("MainParametersTabSheet", "Parameters"));
  auto* pg = new QGroupBox(QStringLiteral(" &Parameters "));
  auto* pl = new QGridLayout(pg);
  c.EditTimeStep = kit.NumberEdit("EditTimeStep", "TimeStep");
  // Built without the kit because kit.Label needs a name, whereas this label's name may be null
  // and is then left unset.
  c.TimeStepCaption = new QLabel(QStringLiteral("Time &Step (ns):"));
  c.TimeStepCaption->setBuddy(c.EditTimeStep);
  if (timeStepLabelName) c.TimeStepCaption->setObjectName(QLatin1String(timeStepLabelName));
  c.EditDimension = kit.NumberEdit("EditDimension", "Dimension");
  c.DimensionLabel = kit.Label("DimensionLabel", "Dimension:", c.EditDimension);
  c.EditParDarkNoise = kit.NumberEdit("EditParDarkNoise", "ParDarkNoise");
  c.ParDarkNoiseLabel = kit.Label("ParDarkNoiseLabel", "Total Dark Noise:", c.EditParDarkNoise);
  c.EditParTUBackground = kit.NumberEdit("EditParTUBackground", "ParTUBackground");
  c.ParTUBackgroundLabel = kit.Label("ParTUBackgroundLabel", "Total TU Background:", c.EditParTUBackground);
  c.EditPerpDarkNoise = kit.NumberEdit("EditPerpDarkNoise", "PerpDarkNoise");
  c.PerpDarkNoiseLabel = kit.Label("PerpDarkNoiseLabel", "Perp. Dark Noise:", c.EditPerpDarkNoise);
  c.EditPerpTUBackground = kit.NumberEdit("EditPerpTUBackground", "PerpTUBackground");
  c.PerpTUBackgroundLabel =
      kit.Label("PerpTUBackgroundLabel", "Perp. TU Background:", c.EditPerpTUBackground);
  // Each row: a caption, its entry and the note of what the entry accepts, twice.
  const auto row = [](QGridLayout* grid, int r, int at, QLabel* label, QLineEdit* edit, TAccepts accepts) {
    // A row fills three columns from "at" on: the calls use 0 for the left half (0 to 2) and 3 for
    // the right half (3 to 5). The edits thus stand in columns 1 and 4, the two that are given the
    // stretch below.
    grid->addWidget(label, r, at);
    grid->addWidget(edit, r, at + 1);
    grid->addWidget(TWizardPageKit::Note(edit, accepts), r, at + 2);
  };
  row(pl, 0, 0, c.TimeStepCaption, c.EditTimeStep, TAccepts::AboveZero);
  row(pl, 0, 3, c.DimensionLabel, c.EditDimension, TAccepts::Dimension);
  row(pl, 1, 0, c.ParDarkNoiseLabel, c.EditParDarkNoise, TAccepts::ZeroOrMore);
  row(pl, 1, 3, c.ParTUBackgroundLabel, c.EditParTUBackground, TAccepts::ZeroOrMore);
  row(pl, 2, 0, c.PerpDarkNoiseLabel, c.EditPerpDarkNoise, TAccepts::ZeroOrMore);
  row(pl, 2, 3, c.PerpTUBackgroundLabel, c.EditPerpTUBackground, TAccepts::ZeroOrMore);
  pl->setColumnStretch(1, 1);
  pl->setColumnStretch(4, 1);
  l->addWidget(pg);
  auto* ag = new QGroupBox(QStringLiteral(" &Analysis parameters"));
  auto* al = new QGridLayout(ag);
  c.EditStartChannel = kit.NumberEdit("EditStartChannel", "StartChannel");
  c.EditEndChannel = kit.NumberEdit("EditEndChannel", "EndChannel");
  c.StartChannelLabel = kit.Label("StartChannelLabel", "&Start channel:", c.EditStartChannel);
  c.EndChannelLabel = kit.Label("EndChannelLabel", "&End channel:", c.EditEndChannel);
  row(al, 0, 0, c.StartChannelLabel, c.EditStartChannel, TAccepts::Channel);
  row(al, 0, 3, c.EndChannelLabel, c.EditEndChannel, TAccepts::Channel);
  al->setColumnStretch(1, 1);
  al->setColumnStretch(4, 1);
  l->addWidget(ag);
  c.ParamsPageControl = Named(new QTabWidget, "ParamsPageControl");
  c.ParametersGrid = Named(new TDBActiveGrid, "ParametersGrid");
  c.ParametersGrid->SetDataSet(module.Parameters);
  c.ParametersGrid->GetColumns().Add(QStringLiteral("Name"));
  c.ParametersGrid->GetColumns().Add(QStringLiteral("Value"));
  c.ParametersGrid->SetHelpContext(parametersHelp);
  c.ExtParametersGrid = Named(new TDBActiveGrid, "ExtParametersGrid");
  c.ExtParametersGrid->SetDataSet(module.ExtParameters);
  c.ExtParametersGrid->GetColumns().Add(QStringLiteral("LookupName"), QStringLiteral("Name"));
  c.ExtParametersGrid->GetColumns().Add(QStringLiteral("Value"));
  c.ExtParametersGrid->SetHelpContext(extParametersHelp);
  FitColumnsToContents(c.ParametersGrid->Grid);
  FitColumnsToContents(c.ExtParametersGrid->Grid);
  c.ParamsPageControl->addTab(c.ParametersGrid, QStringLiteral("Experimental Parameters"));
  c.ParamsPageControl->addTab(c.ExtParametersGrid, QStringLiteral("External Parameters"));
  l->addWidget(c.ParamsPageControl, 1);
  c.ParametersGrid->Grid->installEventFilter(owner);
  c.ExtParametersGrid->Grid->installEventFilter(owner);
  c.ExtParametersGrid->PMenu->addSeparator();
  QAction* pick = c.ExtParametersGrid->PMenu->addAction(QStringLiteral("Add To Pick List"));
  pick->setObjectName(QStringLiteral("AddToPickListItem"));
  pick->setToolTip(QStringLiteral("Add Parameters To Pick List"));
  // The controls struct is captured by reference, so it must stay at the same address while the
  // owner lives. OnAddToPickList is looked up at the click, so it may be set after the page is
  // built; while it is empty, the menu item does nothing.
  QObject::connect(pick, &QAction::triggered, owner, [&c] {
    if (c.OnAddToPickList) c.OnAddToPickList();
  });
  return c.TimeStepCaption;
}

// The order of the list decides which refusal the user sees first when several entries are wrong.
// The names are left empty, so messages use the label texts, including any caption changed after
// the build.
std::vector<TNumberEntry> TDataSetParameterControls::Entries(bool timeStep) const {
  std::vector<TNumberEntry> entries;
  if (timeStep) entries.push_back({EditTimeStep, TAccepts::AboveZero, true, TimeStepCaption, {}});
  entries.push_back({EditDimension, TAccepts::Dimension, true, DimensionLabel, {}});
  entries.push_back({EditParDarkNoise, TAccepts::ZeroOrMore, true, ParDarkNoiseLabel, {}});
  entries.push_back({EditParTUBackground, TAccepts::ZeroOrMore, true, ParTUBackgroundLabel, {}});
  // The perpendicular entries count while they show (a polarized data set).
  if (!EditPerpDarkNoise->isHidden())
    entries.push_back({EditPerpDarkNoise, TAccepts::ZeroOrMore, true, PerpDarkNoiseLabel, {}});
  // isHidden tells whether the edit itself was hidden. isVisible would also be false while another
  // tab is in front, and the entry would then escape the check.
  if (!EditPerpTUBackground->isHidden())
    entries.push_back({EditPerpTUBackground, TAccepts::ZeroOrMore, true, PerpTUBackgroundLabel, {}});
  // The channels are optional: an empty one passes, but one that is filled in must be a whole
  // number within the range.
  entries.push_back({EditStartChannel, TAccepts::Channel, false, StartChannelLabel, {}});
  entries.push_back({EditEndChannel, TAccepts::Channel, false, EndChannelLabel, {}});
  return entries;
}

// The range comparison runs last, when each channel is known to be either empty or valid. Only the
// edit pointer leaves the function, since the entry itself lies in the local vector.
QLineEdit* TDataSetParameterControls::RefusedParameter(bool timeStep, QString& message) const {
  const std::vector<TNumberEntry> entries = Entries(timeStep);
  if (const TNumberEntry* refused = FirstRefused(entries, message)) return refused->edit;
  return RefusedChannelRange(EditStartChannel, EditEndChannel, message);
}

QLineEdit* RefusedChannelRange(QLineEdit* start, QLineEdit* end, QString& message) {
  int first = 0, last = 0;
  // An empty or unreadable channel ends the comparison without a refusal, and the message is then
  // left unchanged. Equal channels are accepted: 200 and 200 pass, while 200 and 150 refuse the
  // end channel with "(200)" in the message.
  if (!TryStrToInt(start->text().trimmed().toStdString(), first) ||
      !TryStrToInt(end->text().trimmed().toStdString(), last) || last >= first)
    return nullptr;
  message = QStringLiteral("Field 'End channel' must not be below the start channel (%1).").arg(first);
  return end;
}

// ---------------------------------------------------------------- shifts and factors

QGroupBox* TFactorControls::BuildShifts(const TWizardPageKit& kit) {
  // The shifts get no note, as DeconvolutionEntries accepts any number for them, negative ones
  // included. Both rows are always built; hiding the perpendicular one is left to the caller.
  auto* group = new QGroupBox(QStringLiteral("&Shifts (channels):"));
  auto* grid = new QGridLayout(group);
  ParShiftDBEdit = kit.NumberEdit("ParShiftDBEdit", "ParShift");
  ParShiftLabel = kit.Label("ParShiftLabel", "Shift:", ParShiftDBEdit);
  PerpShiftDBEdit = kit.NumberEdit("PerpShiftDBEdit", "PerpShift");
  PerpShiftLabel = kit.Label("PerpShiftLabel", "Perpendicular:", PerpShiftDBEdit);
  grid->addWidget(ParShiftLabel, 0, 0);
  grid->addWidget(ParShiftDBEdit, 0, 1);
  grid->addWidget(PerpShiftLabel, 1, 0);
  grid->addWidget(PerpShiftDBEdit, 1, 1);
  return group;
}

QLabel* TFactorControls::BuildGFactorsPage(const TWizardPageKit& kit) {
  auto* grid = new QGridLayout(kit.Page("GFactorsTabSheet", "G-Factors"));
  EditGFactor = kit.NumberEdit("EditGFactor", "GFactorSam");
  EditGFactorScat = kit.NumberEdit("EditGFactorScat", "GFactorScat");
  ScatterGFLabel = kit.Label("ScatterGFLabel", "Scatter", EditGFactorScat);
  // This label is not kept in the struct; the return value is how the caller reaches it directly.
  QLabel* sample = kit.Label("SampleGFLabel", "Sample", EditGFactor);
  grid->addWidget(sample, 0, 0);
  grid->addWidget(EditGFactor, 0, 1);
  grid->addWidget(kit.Note(EditGFactor, TAccepts::ZeroOrMore), 0, 2);
  grid->addWidget(ScatterGFLabel, 1, 0);
  grid->addWidget(EditGFactorScat, 1, 1);
  grid->addWidget(kit.Note(EditGFactorScat, TAccepts::ZeroOrMore), 1, 2);
  grid->setColumnStretch(1, 1);
  // The empty third row takes the spare height and keeps the two factors at the top of the page.
  grid->setRowStretch(2, 1);
  return sample;
}

QGroupBox* TFactorControls::BuildBackgroundFactors(const TWizardPageKit& kit) {
  auto* group = new QGroupBox(QStringLiteral("Background &multiplication (BM) factors:"));
  auto* grid = new QGridLayout(group);
  BParFactorEdit = kit.NumberEdit("BParFactorEdit", "ParBMFactor");
  BParalFactorLabel = kit.Label("BParalFactorLabel", "Total: ", BParFactorEdit);
  BPerpFactorEdit = kit.NumberEdit("BPerpFactorEdit", "PerpBMFactor");
  BPerpFactorLabel = kit.Label("BPerpFactorLabel", "Perpendicular:", BPerpFactorEdit);
  grid->addWidget(BParalFactorLabel, 0, 0);
  grid->addWidget(BParFactorEdit, 0, 1);
  grid->addWidget(kit.Note(BParFactorEdit, TAccepts::ZeroOrMore), 0, 2);
  grid->addWidget(BPerpFactorLabel, 1, 0);
  grid->addWidget(BPerpFactorEdit, 1, 1);
  grid->addWidget(kit.Note(BPerpFactorEdit, TAccepts::ZeroOrMore), 1, 2);
  return group;
}

// Explicit names are given because the labels say only "Sample" and "Scatter", which would not
// identify the field in a message. The wizard has to set the scatter edit's visibility before
// asking for this list.
std::vector<TNumberEntry> TFactorControls::GFactorEntries() const {
  std::vector<TNumberEntry> entries = {
      {EditGFactor, TAccepts::ZeroOrMore, true, nullptr, QStringLiteral("Sample G-Factor")}};
  // The scatter G factor counts while it shows (a scatter data set).
  if (!EditGFactorScat->isHidden())
    entries.push_back(
        {EditGFactorScat, TAccepts::ZeroOrMore, true, nullptr, QStringLiteral("Scatter G-Factor")});
  return entries;
}

// Here the polarized flag, not the edit's visibility, decides whether the perpendicular shift is
// checked. The reference entry comes first when given, so its refusal is reported before those of
// the shifts.
std::vector<TNumberEntry> TFactorControls::DeconvolutionEntries(const std::optional<TNumberEntry>& reference,
                                                                bool polarized) const {
  std::vector<TNumberEntry> entries;
  if (reference) entries.push_back(*reference);
  // An empty shift is accepted, unlike an empty background factor. The name follows the kind of
  // data set: a single "Shift", or "Parallel shift" when a perpendicular one stands beside it.
  entries.push_back({ParShiftDBEdit, TAccepts::AnyNumber, false, nullptr,
                     polarized ? QStringLiteral("Parallel shift") : QStringLiteral("Shift")});
  if (polarized)
    entries.push_back(
        {PerpShiftDBEdit, TAccepts::AnyNumber, false, nullptr, QStringLiteral("Perpendicular shift")});
  return entries;
}

// These factors are required, so an empty one is refused, while 0 is accepted. The same edit is
// called "Total BM factor" or "Parallel BM factor" depending on the flag.
std::vector<TNumberEntry> TFactorControls::BackgroundEntries(bool polarized) const {
  std::vector<TNumberEntry> entries = {
      {BParFactorEdit, TAccepts::ZeroOrMore, true, nullptr,
       polarized ? QStringLiteral("Parallel BM factor") : QStringLiteral("Total BM factor")}};
  if (polarized)
    entries.push_back(
        {BPerpFactorEdit, TAccepts::ZeroOrMore, true, nullptr, QStringLiteral("Perpendicular BM factor")});
  return entries;
}

}  // namespace nv::halyard
