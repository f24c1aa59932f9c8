/*
 * Builds four small dialogs: a loading box and an about box that just hand fixed texts to their
 * base classes, an editor of parameter names, and a question about a file that is already stored.
 * The last two do their real work in done(), which accept and reject both reach, so pending input
 * is settled there before the base class closes the window. The name editor works directly on the
 * data module's table. The file question expects SetFileName before it is shown, and gives its
 * answer through GetFileName and ApplyToAll after it has closed.
 */
#include "halyard/smalldialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dbcomponents/dbactivegrid.h"
#include "halyard/dbmodule.h"
#include "dbcomponents/gridfit.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv::halyard {

namespace {

void Name(QObject* object, const char* name) { object->setObjectName(QLatin1String(name)); }

// The number is kept as a dynamic property because a plain QObject has no help field of its own;
// whoever looks it up must use exactly this property name.
void Help(QObject* object, int context) { object->setProperty("HelpContext", context); }

}  // namespace

TProgressForm::TProgressForm(QWidget* parent)
    : TLoadingBox(parent, QStringLiteral("Loading Data Base"), 15) {}

TAboutDBForm::TAboutDBForm(QWidget* parent, const QString& programFile)
    : TDBAboutBox(parent,
                  {QStringLiteral("About Norv Measurements Database Advanced"),
                   QStringLiteral("Norv Measurements Database Advanced"), FileVersionText(programFile),
                   QString(), QStringLiteral("OkBtn"), QStringLiteral("&OK")}) {
  Name(this, "AboutDBForm");
}

TPNPickListForm::TPNPickListForm(TDBModule& module, QWidget* parent) : QDialog(parent), module_(module) {
  Name(this, "PNPickListForm");
  setWindowTitle(QStringLiteral("Parameters"));
  Help(this, 800);
  auto* layout = new QVBoxLayout(this);
  DBActiveGrid1 = new TDBActiveGrid(this);
  Name(DBActiveGrid1, "DBActiveGrid1");
  DBActiveGrid1->SetHelpContext(820);
  FitColumnsToContents(DBActiveGrid1->Grid);
  // The grid edits the module's table itself, not a copy, so rows already posted stay changed
  // however the dialog closes. Just the row still being edited is left for done() to settle.
  DBActiveGrid1->SetDataSet(module_.PNames);
  DBActiveGrid1->GetColumns().Add(QStringLiteral("Name"));
  DBActiveGrid1->InitHelp();
  OKButton = new QPushButton(QStringLiteral("&OK"), this);
  Name(OKButton, "OKButton");
  Help(OKButton, 810);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(DBActiveGrid1);
  layout->addWidget(OKButton, 0, Qt::AlignRight);
  resize(260, 300);
}

// Reached from the OK button through accept() and from Escape or the window's close button through
// reject(), so a pending row is treated the same way on each of these paths. In Browse state there
// is nothing pending and the dialog closes at once.
void TPNPickListForm::done(int result) {
  // A row being edited is kept or dropped before the window closes; an empty new
  // name is dropped without asking.
  TDataSet* names = module_.PNames;
  if ((names->State() == TDataSetState::Edit || names->State() == TDataSetState::Insert)) {
    if (names->FieldByName(QStringLiteral("Name"))->AsString().isEmpty()) {
      names->Cancel();
    } else {
      TBoxRequest request;
      request.text = "Save Record?";
      request.caption = "Confirmation";
      request.icon = TBoxIcon::kQuestion;
      request.buttons = bbYes | bbNo;
      request.defaultButton = mrYes;
      if (Host().ShowBox(request) == mrYes) {
        // A row that cannot be posted is cancelled, so the table does not stay in edit state
        // behind a closed window. EAbort is dropped silently, while other standard exceptions show
        // their text first. In both cases the dialog still closes.
        try {
          names->Post();
        } catch (const EAbort&) {
          names->Cancel();
        } catch (const std::exception& e) {
          Host().MessageBox(e.what(), "", mkError, false);
          names->Cancel();
        }
      } else {
        names->Cancel();
      }
    }
  }
  QDialog::done(result);
}

TSetFileNameForm::TSetFileNameForm(QWidget* parent) : QDialog(parent) {
  Name(this, "SetFileNameForm");
  setWindowTitle(QStringLiteral("Import Options"));
  Help(this, 6300);
  auto* layout = new QVBoxLayout(this);
  FileNameLabel = new QLabel(this);
  Name(FileNameLabel, "FileNameLabel");
  layout->addWidget(FileNameLabel);
  layout->addWidget(new QLabel(QStringLiteral("is already stored in the Database"), this));
  auto* group = new QGroupBox(this);
  Help(group, 6300);
  auto* grid = new QGridLayout(group);
  AddRelationRadioButton = new QRadioButton(QStringLiteral("&Skip import and add to DataSet"), group);
  Name(AddRelationRadioButton, "AddRelationRadioButton");
  // The initial state is set by hand, here and for the disabled name controls below, because the
  // toggled signals are connected at the end of the constructor and ChoiceChanged does not run for
  // it.
  AddRelationRadioButton->setChecked(true);
  AllCheckBox = new QCheckBox(QStringLiteral("&Do it for"), group);
  Name(AllCheckBox, "AllCheckBox");
  AllCheckBox->setChecked(true);
  RenameRadioButton = new QRadioButton(QStringLiteral("&Import File and add it to DataSet"), group);
  Name(RenameRadioButton, "RenameRadioButton");
  NewNameLabel = new QLabel(QStringLiteral("New name"), group);
  Name(NewNameLabel, "NewNameLabel");
  NewNameEdit = new QLineEdit(group);
  Name(NewNameEdit, "NewNameEdit");
  NewNameLabel->setEnabled(false);
  NewNameEdit->setEnabled(false);
  grid->addWidget(AddRelationRadioButton, 0, 0, 1, 3);
  grid->addWidget(AllCheckBox, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("all files"), group), 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("already stored file"), group), 2, 1, 1, 2);
  grid->addWidget(RenameRadioButton, 3, 0, 1, 3);
  grid->addWidget(NewNameLabel, 4, 1);
  grid->addWidget(NewNameEdit, 4, 2);
  layout->addWidget(group);
  auto* buttons = new QHBoxLayout;
  OkButton = new QPushButton(QStringLiteral("OK"), this);
  Name(OkButton, "OkButton");
  Help(OkButton, 6310);
  OkButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  Name(CancelButton, "CancelButton");
  Help(CancelButton, 6320);
  buttons->addStretch();
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // One click on the other choice toggles both radio buttons, so ChoiceChanged runs twice. That
  // does no harm, as it derives every setting from the Rename button's current state.
  connect(AddRelationRadioButton, &QRadioButton::toggled, this, [this] { ChoiceChanged(); });
  connect(RenameRadioButton, &QRadioButton::toggled, this, [this] { ChoiceChanged(); });
}

// Keeps the full name for the link choice and for the comparison in done(), and offers its title
// as the starting text for a new name.
void TSetFileNameForm::SetFileName(const QString& name) {
  old_name_ = name;
  FileNameLabel->setText(QStringLiteral("File '") + name + QLatin1Char('\''));
  NewNameEdit->setText(QString::fromStdString(ExtractFileTitle(name.toStdString())));
  // The whole name shows: the edit is as wide as the name needs.
  NewNameEdit->setMinimumWidth(NewNameEdit->fontMetrics().horizontalAdvance(NewNameEdit->text()) + 24);
}

QString TSetFileNameForm::GetFileName() const {
  return RenameRadioButton->isChecked() ? NewNameEdit->text() : old_name_;
}

// A new name fits one file, so choosing the rename clears and disables the "all files" box. Going
// back to the first choice enables the box again but does not tick it.
void TSetFileNameForm::ChoiceChanged() {
  const bool rename = RenameRadioButton->isChecked();
  if (rename) AllCheckBox->setChecked(false);
  AllCheckBox->setEnabled(!rename);
  NewNameEdit->setEnabled(rename);
  NewNameLabel->setEnabled(rename);
}

// With the rename chosen, an empty name or one equal to the stored name is refused: returning
// without calling QDialog::done keeps the window open with the focus on the name.
void TSetFileNameForm::done(int result) {
  if (RenameRadioButton->isChecked()) {
    const char* refusal = nullptr;
    if (NewNameEdit->text().isEmpty())
      refusal = "File Name must not be empty string.";
    else if (NewNameEdit->text() == old_name_)
      refusal = "Please spesify new name.";
    if (refusal) {
      ShowInputWarning(refusal);
      NewNameEdit->setFocus();
      apply_to_all_ = AllCheckBox->isChecked();
      return;
    }
  }
  apply_to_all_ = AllCheckBox->isChecked();
  QDialog::done(result);
}

}  // namespace nv::halyard
