/*
 * Imports a delimited text file whose columns hold several data sets side by side. CheckFile loads
 * the selected file into the viewer, which finds the label rows in column 0, and collects the
 * distinct data set names; an empty name list means the file is refused. The files page of
 * CheckPage writes the first name's values into the row that FormActivate appended and decides
 * which later pages appear. RunImport then builds one plan entry per name from the viewer's cells
 * and hands the plan to Import. These steps share the viewer's table, so a file has to be loaded
 * before them.
 */
#include "halyard/ndswizard.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QFile>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QAbstractTableModel>
#include <QTableView>

#include "dbcomponents/datasource.h"
#include "dbcomponents/dbcontrols.h"
#include "halyard/dbmodule.h"
#include "halyard/wizardpages.h"
#include "readers/filedataloader.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/help.h"
#include "platform/programapplication.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv::halyard {

namespace {

// The order is shared with field_edits_, field_labels_ and the accepts table in CheckBeforeImport,
// which are all indexed by the same number: index 7 is RefLifeTime in each. A field added or moved
// here has to be added or moved there too. The texts serve both as column names of the data set
// and as labels looked up in the file.
const char* const kFields[] = {"Dimension",    "GFactorSam",    "GFactorScat",     "ParBMFactor",
                               "PerpBMFactor", "ParShift",      "PerpShift",       "RefLifeTime",
                               "ParDarkNoise", "PerpDarkNoise", "ParTUBackground", "PerpTUBackground",
                               "StartChannel", "EndChannel"};
// Has to equal the number of entries in kFields, because the loops over FieldNames, the edits and
// the labels run up to it.
constexpr int kFieldCount = 14;

// A number written with '.' or ',' as decimal point, whatever the user's format settings.
bool TryNumber(const QString& text, double& value) {
  // A comma is turned into a point before the conversion, so "0,25" and "0.25" both give 0.25. On
  // text that is no number the result is false and value keeps what it had; exceptions other than
  // EConvertError pass through.
  std::string s = text.trimmed().toStdString();
  for (char& c : s)
    if (c == '.' || c == ',') c = '.';
  try {
    value = StrWithPointToFloat(s);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

}  // namespace

// ---------------------------------------------------------------- viewer

namespace {

// The cells of the table as the grid shows them, read when painted.
class TTextTableModel : public QAbstractTableModel {
 public:
  // The model keeps a reference, not a copy, so the table has to outlive it and may change only
  // inside Reset.
  TTextTableModel(const TTextTable& table, QObject* parent) : QAbstractTableModel(parent), table_(table) {}
  // A table has no child rows, so a valid parent gets 0 here and in columnCount.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(table_.size());
  }
  // The first row sets the width for the whole grid, so data relies on each row holding at least
  // that many cells.
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() || table_.empty() ? 0 : static_cast<int>(table_.front().size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return QString::fromStdString(
        table_[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())]);
  }
  // Wraps a change of the table in the model-reset calls, so that views drop their old indexes and
  // read the new size. The change must not throw, or endResetModel would be skipped.
  void Reset(const std::function<void()>& change) {
    beginResetModel();
    change();
    endResetModel();
  }

 private:
  const TTextTable& table_;
};

}  // namespace

TFormNDSFileViewer::TFormNDSFileViewer(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("FormNDSFileViewer"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Grid = Named(new QTableView(this), "Grid");
  // The model refers to table_, which is still empty here; LoadFile fills it later through Reset.
  model_ = new TTextTableModel(table_, this);
  Grid->setModel(model_);
  Grid->horizontalHeader()->hide();
  Grid->verticalHeader()->hide();
  Grid->verticalHeader()->setDefaultSectionSize(19);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(Grid);
  resize(700, 450);
}

// Replaces the table with the content of a file. The old table is cleared before the new one is
// read, so after an exception from the loader the viewer is empty and does not show the former
// file under the new title. The grid then stays hidden until a later load succeeds.
void TFormNDSFileViewer::LoadFile(const QString& fileName, char separator) {
  setWindowTitle(fileName);
  Grid->hide();
  auto* model = static_cast<TTextTableModel*>(model_);
  model->Reset([this] { table_.clear(); });
  // Read into a local table first: a loader exception then happens outside the model reset, and
  // only the finished table is moved in.
  TTextTable table = LoadDelimitedText(fileName.toStdString(), separator);
  model->Reset([this, &table] { table_ = std::move(table); });
  // Sized to the contents of the first rows: measuring every cell of a large file is slow.
  Grid->horizontalHeader()->setResizeContentsPrecision(50);
  Grid->resizeColumnsToContents();
  Grid->show();
}

// Out-of-range positions give an empty string. A label row that was not found is -1 and so reads
// as empty, which spares callers a bounds check of their own.
QString TFormNDSFileViewer::Cell(int column, int row) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return {};
  return QString::fromStdString(table_[static_cast<size_t>(row)][static_cast<size_t>(column)]);
}

// Returns the first row whose cell equals the text exactly, letter case included, or -1. When a
// label stands twice in the column, the upper one counts.
int TFormNDSFileViewer::FindRow(const QString& text, int column) const {
  for (int r = 0; r < RowCount(); ++r)
    if (Cell(column, r) == text) return r;
  return -1;
}

int TFormNDSFileViewer::FindColumn(const QString& text, int row) const {
  for (int c = 0; c < ColumnCount(); ++c)
    if (Cell(c, row) == text) return c;
  return -1;
}

// Finds the label rows of the loaded table by the text in column 0; a missing label leaves its row
// at -1. It has to run after each LoadFile, because the row numbers belong to one table and the
// has-queries and FileOf read them.
void TFormNDSFileViewer::FindLabelRows() {
  NameRow = FindRow(QStringLiteral("Dataset name"), 0);
  TypeRow = FindRow(QStringLiteral("Type"), 0);
  PolarizationRow = FindRow(QStringLiteral("Polarization"), 0);
  DataRow = FindRow(QStringLiteral("Data:"), 0);
  DurationRow = FindRow(QStringLiteral("MeasurementTime"), 0);
  // Two labels are accepted for the measuring time; Duration is looked up only when
  // MeasurementTime is absent.
  if (DurationRow < 0) DurationRow = FindRow(QStringLiteral("Duration"), 0);
  DetectionRateRow = FindRow(QStringLiteral("DetectionRate"), 0);
  StartTimeRow = FindRow(QStringLiteral("StartTime"), 0);
  RangeRow = FindRow(QStringLiteral("Range"), 0);
  SamplePosXRow = FindRow(QStringLiteral("SamplePosX"), 0);
  SamplePosYRow = FindRow(QStringLiteral("SamplePosY"), 0);
  ParameterNames.clear();
  // The rows strictly between the name row and the type row are parameters: with names in row 1
  // and types in row 4, the labels of rows 2 and 3 are taken. Without both labels in this order
  // the list stays empty.
  if (NameRow >= 0 && TypeRow > NameRow)
    for (int r = NameRow + 1; r < TypeRow; ++r) ParameterNames << Cell(0, r);
}

// Compares without regard to letter case, in step with the way CheckFile merges names, so a column
// headed "dye" belongs to the data set "Dye".
bool TFormNDSFileViewer::InDataSet(int column, const QString& dataSetName) const {
  return NameRow >= 0 && Cell(column, NameRow).compare(dataSetName, Qt::CaseInsensitive) == 0;
}

// Gives the leftmost column of the data set, or -1. Parameter lookups read this column only, so a
// parameter value has to stand in the first of the data set's columns.
int TFormNDSFileViewer::DataSetColumn(const QString& name) const {
  if (NameRow < 0) return -1;
  for (int c = 0; c < ColumnCount(); ++c)
    if (InDataSet(c, name)) return c;
  return -1;
}

// Looks up the cell where the label's row meets the data set's first column. Row 0 and column 0
// count as not found, since column 0 holds the labels. An empty cell also gives false, which
// callers treat as a value the file does not give; text is then empty.
bool TFormNDSFileViewer::GetParameterText(const QString& label, const QString& dataSetName,
                                          QString& text) const {
  const int row = FindRow(label, 0);
  const int column = DataSetColumn(dataSetName);
  if (row <= 0 || column <= 0) return false;
  text = Cell(column, row);
  return !text.isEmpty();
}

// False means that the file gives no value, and value is left alone. A cell that holds text which
// is no number is not treated as absent: CellToFloat raises EConvertError for it.
bool TFormNDSFileViewer::GetParameterValue(const QString& label, const QString& dataSetName,
                                           double& value) const {
  QString text;
  if (!GetParameterText(label, dataSetName, text)) return false;
  value = CellToFloat(DataSetColumn(dataSetName), FindRow(label, 0), true);
  return true;
}

// Tells whether a column of the data set is marked parallel or perpendicular. An empty name asks
// about the whole file; column 0 is passed over because it holds the labels.
bool TFormNDSFileViewer::HasPolarization(const QString& dataSetName) const {
  if (PolarizationRow < 0) return false;
  for (int c = 1; c < ColumnCount(); ++c) {
    if (!dataSetName.isEmpty() && !InDataSet(c, dataSetName)) continue;
    const QString cell = Cell(c, PolarizationRow);
    if (cell.compare(QLatin1String("parallel"), Qt::CaseInsensitive) == 0 ||
        cell.compare(QLatin1String("perpendicular"), Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

// Works like HasPolarization, but on the type row and for one given type; HasBackground,
// HasScatter and HasReference ask through it.
bool TFormNDSFileViewer::HasType(const QString& dataSetName, const QString& type) const {
  if (TypeRow < 0) return false;
  for (int c = 1; c < ColumnCount(); ++c) {
    if (!dataSetName.isEmpty() && !InDataSet(c, dataSetName)) continue;
    if (Cell(c, TypeRow).compare(type, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

bool TFormNDSFileViewer::HasBackground(const QString& n) const {
  return HasType(n, QStringLiteral("background"));
}
bool TFormNDSFileViewer::HasScatter(const QString& n) const { return HasType(n, QStringLiteral("scatter")); }
bool TFormNDSFileViewer::HasReference(const QString& n) const {
  return HasType(n, QStringLiteral("reference"));
}

// With raise set, a cell that is no number throws an error naming its position and text, counted
// from 0. Without it such a cell reads as 0, so the caller cannot tell a missing value from a real
// zero.
double TFormNDSFileViewer::CellToFloat(int column, int row, bool raise) const {
  const QString text = Cell(column, row);
  double value = 0;
  if (TryNumber(text, value)) return value;
  if (!raise) return 0;
  throw EConvertError("The cell at column " + std::to_string(column) + " and row " + std::to_string(row) +
                      " contains \"" + text.toStdString() +
                      "\" that cannot be convert to floating-point value.");
}

// ---------------------------------------------------------------- wizard

TFormNDSWizard::TFormNDSWizard(TDBModule& module, QWidget* owner) : TImportWizard(module, PageCount, owner) {
  setObjectName(QStringLiteral("FormNDSWizard"));
  setWindowTitle(QStringLiteral("Import Multiple Column Data Wizard"));
  // The files page reads the file's values into the row: Finish checks the pages after it.
  finish_checks_from_ = pgDeconvolution;
  for (const char* f : kFields) FieldNames << QLatin1String(f);
  // Owned by this dialog. It serves as the store of the loaded file even when the user never opens
  // it.
  Viewer = new TFormNDSFileViewer(this);
  // The edits bound to this source work on the current row of the data sets, so values entered on
  // the pages go to the row that FormActivate appended.
  TDataSource* source = M().SourceDataSets;

  // Comes before the page kit, which is built on MainPageControl.
  QVBoxLayout* top = BuildFrame();
  const TWizardPageKit kit(MainPageControl, source);
  {
    auto* w = kit.Page("IntroductionTabSheet", "Introduction");
    auto* l = new QVBoxLayout(w);
    auto* t = new QLabel(QStringLiteral(
        "This wizard imports a file that holds several data sets side by side. To begin, click Next."));
    t->setWordWrap(true);
    l->addWidget(t);
    l->addStretch();
  }
  {
    auto* w = kit.Page("DestinctionsTabSheet", "Destinctions");
    auto* f = new QFormLayout(w);
    EditName = Named(new QLineEdit, "EditName");
    f->addRow(kit.Label("EditNameLabel", "Data Set &prefix", EditName), EditName);
    DBLookupComboBox1 = Named(new TDBLookupComboBox, "DBLookupComboBox1");
    DBLookupComboBox1->SetDataSource(source);
    DBLookupComboBox1->SetDataField(QStringLiteral("GuestID"));
    DBLookupComboBox1->SetListSource(M().Guests, QStringLiteral("GuestID"), QStringLiteral("Guest"));
    Button2 = Named(new QPushButton(QStringLiteral("<")), "Button2");
    Button2->setToolTip(QStringLiteral("Insert new Guest"));
    auto* guestRow = new QHBoxLayout;
    guestRow->addWidget(DBLookupComboBox1, 1);
    guestRow->addWidget(Button2);
    f->addRow(kit.Label("GuestLabel", "&Guest", DBLookupComboBox1), guestRow);
    DBLookupComboBox2 = Named(new TDBLookupComboBox, "DBLookupComboBox2");
    DBLookupComboBox2->SetDataSource(source);
    DBLookupComboBox2->SetDataField(QStringLiteral("SampleID"));
    DBLookupComboBox2->SetListSource(M().Samples, QStringLiteral("SampleID"), QStringLiteral("Sample"));
    Button3 = Named(new QPushButton(QStringLiteral("<")), "Button3");
    Button3->setToolTip(QStringLiteral("Insert new sample"));
    auto* sampleRow = new QHBoxLayout;
    sampleRow->addWidget(DBLookupComboBox2, 1);
    sampleRow->addWidget(Button3);
    f->addRow(kit.Label("SampleLabel", "&Sample", DBLookupComboBox2), sampleRow);
    EditObservDate = kit.Edit("EditObservDate", "ObservDate");
    CurrentDateBtn = Named(new QPushButton(QStringLiteral("Current date")), "CurrentDateBtn");
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(EditObservDate, 1);
    dateRow->addWidget(CurrentDateBtn);
    f->addRow(kit.Label("DateLabel", "&Date", EditObservDate), dateRow);
    GroupNameEdit = Named(new QLineEdit, "GroupNameEdit");
    f->addRow(kit.Label("GroupNameEditLabel", "&Files group name", GroupNameEdit), GroupNameEdit);
    connect(CurrentDateBtn, &QPushButton::clicked, this, [this] { StampCurrentDate(); });
    // Runs a hook that inserts a guest or a sample and puts the new key into the given field of
    // the current row. An unset hook or a key of 0, meaning that nothing was inserted, leaves the
    // row alone. The row is put into edit first when it is not being edited yet.
    const auto insert = [this](const std::function<int()>& hook, const char* field) {
      if (!hook) return;
      const int id = hook();
      if (id == 0) return;
      TDataSet* d = M().DataSets;
      if (!Editing(d)) d->Edit();
      d->FieldByName(QLatin1String(field))->SetAsInteger(id);
    };
    // The hooks are read at the click, through this, so they can be set after the wizard has been
    // constructed.
    connect(Button2, &QPushButton::clicked, this, [this, insert] { insert(OnInsertGuest, "GuestID"); });
    connect(Button3, &QPushButton::clicked, this, [this, insert] { insert(OnInsertSample, "SampleID"); });
  }
  {
    auto* w = kit.Page("FilesTabSheet", "Files");
    auto* l = new QHBoxLayout(w);
    auto* left = new QVBoxLayout;
    BuildFileBrowser(left, new QListWidget);
    l->addLayout(left, 1);
    // CheckFile uses the separator buttons, the memo and the labels made further down, so no row
    // may become current before this page is complete.
    connect(FilesListBox, &QListWidget::currentRowChanged, this, [this] { CheckFile(); });

    auto* right = new QVBoxLayout;
    auto* sep = new QGroupBox(QStringLiteral("Column sepatator:"));
    auto* sl = new QHBoxLayout(sep);
    RadioBtnTab = Named(new QRadioButton(QStringLiteral("Tab")), "RadioBtnTab");
    RadioBtnSemicolon = Named(new QRadioButton(QStringLiteral("Semicolon")), "RadioBtnSemicolon");
    RadioBtnOther = Named(new QRadioButton(QStringLiteral("Other:")), "RadioBtnOther");
    EditColumnSepatator = Named(new QLineEdit, "EditColumnSepatator");
    // CheckFile takes only the first character as the separator.
    EditColumnSepatator->setMaxLength(1);
    EditColumnSepatator->setEnabled(false);
    RadioBtnTab->setChecked(true);
    for (QWidget* b :
         std::initializer_list<QWidget*>{RadioBtnTab, RadioBtnSemicolon, RadioBtnOther, EditColumnSepatator})
      sl->addWidget(b);
    // The clicked signal comes from the user only and once per choice; toggled would also fire for
    // the button that loses its mark, and the file would be loaded twice.
    for (QRadioButton* b : {RadioBtnTab, RadioBtnSemicolon, RadioBtnOther})
      connect(b, &QRadioButton::clicked, this, [this] {
        EditColumnSepatator->setEnabled(RadioBtnOther->isChecked());
        CheckFile();
      });
    // The file is parsed again at each change of the separator, so the names and the verdict in
    // the memo match what the field shows.
    connect(EditColumnSepatator, &QLineEdit::textChanged, this, [this] { CheckFile(); });
    right->addWidget(sep);
    LabelFileName = Named(new QLabel(QStringLiteral("Not selected")), "LabelFileName");
    StatTextFileSize = Named(new QLabel(QStringLiteral("Size: 0 Byte")), "StatTextFileSize");
    MemoFileInfo = Named(new QPlainTextEdit, "MemoFileInfo");
    MemoFileInfo->setReadOnly(true);
    BtnShowFile = Named(new QPushButton(QStringLiteral("Show file")), "BtnShowFile");
    BtnShowFile->setEnabled(false);
    connect(BtnShowFile, &QPushButton::clicked, this, [this] { Viewer->exec(); });
    IsMultiExcitation = Named(new TDBCheckBox, "IsMultiExcitation");
    IsMultiExcitation->setText(QStringLiteral("&Multi Excitation"));
    IsMultiExcitation->SetDataSource(source);
    IsMultiExcitation->SetDataField(QStringLiteral("IsMultiExcitation"));
    for (QWidget* x : std::initializer_list<QWidget*>{LabelFileName, StatTextFileSize, MemoFileInfo,
                                                      BtnShowFile, IsMultiExcitation})
      right->addWidget(x);
    l->addLayout(right, 1);
  }
  {
    auto* w = kit.Page("DeconvolutionTabSheet", "Deconvolution");
    auto* g = new QGridLayout(w);
    ScatterRadioButton = Named(new QRadioButton(QStringLiteral("Scatter")), "ScatterRadioButton");
    ReferenceRadioButton = Named(new QRadioButton(QStringLiteral("Reference")), "ReferenceRadioButton");
    ScatterRadioButton->setChecked(true);
    // They show the file's choice only.
    for (QRadioButton* b : {ScatterRadioButton, ReferenceRadioButton})
      connect(b, &QRadioButton::clicked, this,
              [this] { (WithReference ? ReferenceRadioButton : ScatterRadioButton)->setChecked(true); });
    RefLifeTimeEdit = kit.NumberEdit("RefLifeTimeEdit", "RefLifeTime");
    RefLifeTimeLabel = kit.Label("RefLifeTimeLabel", "Life Time  [ns]: ", RefLifeTimeEdit);
    ParShiftDBEdit = kit.NumberEdit("ParShiftDBEdit", "ParShift");
    ParShiftLabel = kit.Label("ParShiftLabel", "Shift:", ParShiftDBEdit);
    PerpShiftDBEdit = kit.NumberEdit("PerpShiftDBEdit", "PerpShift");
    PerpShiftLabel = kit.Label("PerpShiftLabel", "Perpendicular:", PerpShiftDBEdit);
    g->addWidget(ScatterRadioButton, 0, 0);
    g->addWidget(ReferenceRadioButton, 1, 0);
    g->addWidget(RefLifeTimeLabel, 1, 1);
    g->addWidget(RefLifeTimeEdit, 1, 2);
    g->addWidget(kit.Note(RefLifeTimeEdit, TAccepts::AboveZero), 1, 3);
    g->addWidget(ParShiftLabel, 2, 0);
    g->addWidget(ParShiftDBEdit, 2, 1);
    g->addWidget(PerpShiftLabel, 3, 0);
    g->addWidget(PerpShiftDBEdit, 3, 1);
    g->setRowStretch(4, 1);
  }
  // Each row: a caption, its entry and the note of what the entry accepts.
  const auto row = [](QGridLayout* grid, int r, int at, QLabel* label, QLineEdit* edit, TAccepts accepts) {
    grid->addWidget(label, r, at);
    grid->addWidget(edit, r, at + 1);
    grid->addWidget(TWizardPageKit::Note(edit, accepts), r, at + 2);
  };
  // Has to run before field_edits_ and field_labels_ are filled: they store the pointers as they
  // are at that moment, and this page's caption is returned here.
  QLabel* gLabel = BuildGFactorsPage(kit);
  {
    auto* w = kit.Page("BFactorsTabSheet", "Background");
    auto* g = new QGridLayout(w);
    BParFactorEdit = kit.NumberEdit("BParFactorEdit", "ParBMFactor");
    BParalFactorLabel = kit.Label("BParalFactorLabel", "Total: ", BParFactorEdit);
    BPerpFactorEdit = kit.NumberEdit("BPerpFactorEdit", "PerpBMFactor");
    BPerpFactorLabel = kit.Label("BPerpFactorLabel", "Perpendicular:", BPerpFactorEdit);
    row(g, 0, 0, BParalFactorLabel, BParFactorEdit, TAccepts::ZeroOrMore);
    row(g, 1, 0, BPerpFactorLabel, BPerpFactorEdit, TAccepts::ZeroOrMore);
    g->setColumnStretch(1, 1);
    g->setRowStretch(2, 1);
  }
  {
    auto* w = kit.Page("MainParametersTabSheet", "Parameters");
    auto* g = new QGridLayout(w);
    DBMemo1 = Named(new TDBMemo, "DBMemo1");
    DBMemo1->SetDataSource(source);
    DBMemo1->SetDataField(QStringLiteral("Description"));
    EditTimeStep = kit.NumberEdit("EditTimeStep", "TimeStep");
    EditDimension = kit.NumberEdit("EditDimension", "Dimension");
    EditParDarkNoise = kit.NumberEdit("EditParDarkNoise", "ParDarkNoise");
    EditParTUBackground = kit.NumberEdit("EditParTUBackground", "ParTUBackground");
    EditPerpDarkNoise = kit.NumberEdit("EditPerpDarkNoise", "PerpDarkNoise");
    EditPerpTUBackground = kit.NumberEdit("EditPerpTUBackground", "PerpTUBackground");
    EditStartChannel = kit.NumberEdit("EditStartChannel", "StartChannel");
    EditEndChannel = kit.NumberEdit("EditEndChannel", "EndChannel");
    TimeStepCaption = kit.Label("TimeStepLabel", "Time &Step (ns):", EditTimeStep);
    DimensionLabel = kit.Label("DimensionLabel", "D&imension:", EditDimension);
    ParDarkNoiseLabel = kit.Label("ParDarkNoiseLabel", "Total Dark Noise:", EditParDarkNoise);
    ParTUBackgroundLabel = kit.Label("ParTUBackgroundLabel", "Total TU Background:", EditParTUBackground);
    PerpDarkNoiseLabel = kit.Label("PerpDarkNoiseLabel", "Perp. Dark Noise:", EditPerpDarkNoise);
    PerpTUBackgroundLabel = kit.Label("PerpTUBackgroundLabel", "Perp. TU Background:", EditPerpTUBackground);
    StartChannelLabel = kit.Label("StartChannelLabel", "Start channel:", EditStartChannel);
    EndChannelLabel = kit.Label("EndChannelLabel", "End channel:", EditEndChannel);
    row(g, 0, 0, TimeStepCaption, EditTimeStep, TAccepts::AboveZero);
    row(g, 0, 3, DimensionLabel, EditDimension, TAccepts::Dimension);
    row(g, 1, 0, ParDarkNoiseLabel, EditParDarkNoise, TAccepts::ZeroOrMore);
    row(g, 1, 3, ParTUBackgroundLabel, EditParTUBackground, TAccepts::ZeroOrMore);
    row(g, 2, 0, PerpDarkNoiseLabel, EditPerpDarkNoise, TAccepts::ZeroOrMore);
    row(g, 2, 3, PerpTUBackgroundLabel, EditPerpTUBackground, TAccepts::ZeroOrMore);
    row(g, 3, 0, StartChannelLabel, EditStartChannel, TAccepts::Channel);
    row(g, 3, 3, EndChannelLabel, EditEndChannel, TAccepts::Channel);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(4, 1);
    g->addWidget(kit.Label("DescriptionLabel", "Des&cription", DBMemo1), 4, 0, 1, 6);
    g->addWidget(DBMemo1, 5, 0, 1, 6);
  }
  // Same order as kFields: entry 0 is the dimension, entries 12 and 13 are the start and end
  // channels. ApplyFileFields enables or greys the edit and the label of one field by their common
  // index.
  field_edits_ = {EditDimension,    EditGFactor,       EditGFactorScat,     BParFactorEdit,
                  BPerpFactorEdit,  ParShiftDBEdit,    PerpShiftDBEdit,     RefLifeTimeEdit,
                  EditParDarkNoise, EditPerpDarkNoise, EditParTUBackground, EditPerpTUBackground,
                  EditStartChannel, EditEndChannel};
  field_labels_ = {DimensionLabel,       gLabel,
                   ScatterGFLabel,       BParalFactorLabel,
                   BPerpFactorLabel,     ParShiftLabel,
                   PerpShiftLabel,       RefLifeTimeLabel,
                   ParDarkNoiseLabel,    PerpDarkNoiseLabel,
                   ParTUBackgroundLabel, PerpTUBackgroundLabel,
                   StartChannelLabel,    EndChannelLabel};

  BuildButtons(top, "&Next >>");
  resize(820, 560);
}

TFormNDSWizard::~TFormNDSWizard() = default;

QWidget* TFormNDSWizard::FieldEdit(int index) const { return field_edits_[static_cast<size_t>(index)]; }
QLabel* TFormNDSWizard::FieldLabel(int index) const { return field_labels_[static_cast<size_t>(index)]; }

void TFormNDSWizard::Grey(QLabel* label, bool grey) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, grey ? QColor(128, 128, 128) : QColor(Qt::black));
  label->setPalette(palette);
}

// Prepares a showing of the kept dialog: back to the first page, with no row started yet. The row
// itself is appended in FormActivate, once the data sets have been made the shown list here.
void TFormNDSWizard::FormShow() {
  M().SetShownDataSet(M().DataSets);
  // Without tabs the user cannot jump to a page directly, not even to one that CheckPage has
  // switched off.
  MainPageControl->tabBar()->hide();
  MainPageControl->setCurrentIndex(pgIntroduction);
  NextButton->setText(QStringLiteral("Next >>"));
  BackButton->setEnabled(false);
  row_started_ = false;
  // The folder used last: this run's, else the remembered one, else the home folder.
  const QString stored = TImportOptions::Read("ImportDataPath");
  SetDirectory(StartFolder(directory_.isEmpty() ? stored : directory_));
}

void TFormNDSWizard::FormActivate() {
  // One new row per showing: later activations (after the wizard's own dialogs) start nothing.
  if (row_started_ || !isVisible()) return;
  row_started_ = true;
  // Opens the row that the bound edits and CheckPage fill; Leave cancels it when it is still being
  // edited.
  M().DataSets->Append();
}

// Matches the whole name with its letter case; an unknown name keeps the present selection. A
// change of the current item runs CheckFile through the list's signal.
void TFormNDSWizard::SelectFile(const QString& name) {
  const QList<QListWidgetItem*> items = FilesListBox->findItems(name, Qt::MatchExactly);
  if (!items.isEmpty()) FilesListBox->setCurrentItem(items.front());
}

// Examines the selected file and leaves the verdict in Names and file_refusal_. The results of the
// former file are cleared first, so each early return leaves Names empty, and that is what makes
// CheckPage hold the user on the files page. The viewer's label rows may then still be those of an
// earlier file, so they count only while Names is filled.
void TFormNDSWizard::CheckFile() {
  BtnShowFile->setEnabled(false);
  Names.clear();
  MemoFileInfo->clear();
  file_refusal_.clear();
  QListWidgetItem* item = FilesListBox->currentItem();
  if (item == nullptr) {
    LabelFileName->setText(QStringLiteral("Not selected"));
    LabelFileName->setToolTip(QString());
    StatTextFileSize->setText(QStringLiteral("Size: 0 Byte"));
    MemoFileInfo->appendPlainText(QStringLiteral("Nothing to import"));
    return;
  }
  // A refusal goes into the memo and, with the file's name, into the box that
  // Next shows.
  const auto refuse = [this, item](const QString& memo, const QString& reason) {
    MemoFileInfo->appendPlainText(memo);
    file_refusal_ = QStringLiteral("The file '%1' cannot be imported: %2").arg(item->text(), reason);
  };
  const QString path = directory_ + QLatin1Char('/') + item->text();
  // A path too long for the label loses its middle, which keeps the drive or root and the file
  // name readable; the tool tip has it in full. The lower limit of 200 pixels serves a label that
  // is still narrow.
  LabelFileName->setText(
      LabelFileName->fontMetrics().elidedText(path, Qt::ElideMiddle, std::max(LabelFileName->width(), 200)));
  LabelFileName->setToolTip(path);
  // Opened quietly: a file that cannot be read is one line of the memo, no box.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    StatTextFileSize->setText(QStringLiteral("Size: 0 Byte"));
    refuse(QStringLiteral("Can not open file"), file.errorString() + QLatin1Char('.'));
    return;
  }
  StatTextFileSize->setText(QStringLiteral("Size: %1 Byte").arg(file.size()));
  // The signature is 11 characters long and is compared byte for byte. A shorter or empty file
  // yields fewer bytes and is refused as well.
  if (file.read(11) != "Norv_IC_1.0") {
    refuse(QStringLiteral("Unknown file format. The file can not be imported."),
           QStringLiteral("Unknown file format (it does not begin with \"Norv_IC_1.0\")."));
    return;
  }
  // Only the signature was read through this handle; the viewer opens the file again by its path.
  file.close();
  // Tab is also the result when Other is chosen but its field is empty, because the semicolon
  // button is then not checked. A character outside Latin-1 turns into a zero character in
  // toLatin1.
  char separator = '\t';
  if (RadioBtnOther->isChecked() && !EditColumnSepatator->text().isEmpty())
    separator = EditColumnSepatator->text().at(0).toLatin1();
  else if (RadioBtnSemicolon->isChecked())
    separator = ';';
  // A loader error becomes a refusal like the others, so choosing a bad file in the list does not
  // raise an exception out of the signal.
  try {
    Viewer->LoadFile(path, separator);
  } catch (const std::exception& e) {
    refuse(QString::fromStdString(e.what()), QString::fromStdString(e.what()));
    return;
  }
  // From here on the file can be looked at, even when it is refused below for its names.
  BtnShowFile->setEnabled(true);
  MemoFileInfo->appendPlainText(QStringLiteral("File contains %1 rows and %2 columns.")
                                    .arg(Viewer->RowCount())
                                    .arg(Viewer->ColumnCount()));
  // Must come before the first use of NameRow, which otherwise still belongs to the file loaded
  // before.
  Viewer->FindLabelRows();
  if (Viewer->NameRow < 0) {
    refuse(QStringLiteral("File does not contain a row with Data Set names. The file can not be imported."),
           QStringLiteral("File does not contain a row with Data Set names."));
    return;
  }
  // Column 0 holds the labels, so the data sets start at column 1. Several columns may carry one
  // name, such as a sample and its scatter; headers "Dye", "dye" and "Buffer" give the two names
  // Dye and Buffer.
  for (int c = 1; c < Viewer->ColumnCount(); ++c) {
    const QString name = Viewer->Cell(c, Viewer->NameRow);
    if (name.isEmpty()) continue;
    // Names are one whatever their letter case; the first spelling is kept.
    if (!Names.contains(name, Qt::CaseInsensitive)) Names << name;
  }
  // The sorted order decides which data set comes first. That one fills the wizard's own row in
  // CheckPage, and BuildPlan numbers the data sets by this list.
  std::sort(Names.begin(), Names.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  MemoFileInfo->appendPlainText(QStringLiteral("File contains %1 data sets.").arg(Names.size()));
  if (Names.isEmpty())
    refuse(QStringLiteral("Data Sets were not defined. The file can not be imported."),
           QStringLiteral("Data Sets were not defined."));
  else
    MemoFileInfo->appendPlainText(QStringLiteral("Status of file is OK."));
}

// Puts the focus on the first entry of the page, unless it is disabled because the file already
// gives its value.
void TFormNDSWizard::PageShown(int page) {
  switch (page) {
    case pgDestinctions:
      EditName->setFocus();
      break;
    case pgDeconvolution:
      if (RefLifeTimeEdit->isEnabled()) RefLifeTimeEdit->setFocus();
      break;
    case pgGFactors:
      if (EditGFactor->isEnabled()) EditGFactor->setFocus();
      break;
    case pgBackground:
      if (BParFactorEdit->isEnabled()) BParFactorEdit->setFocus();
      break;
    case pgParameters:
      if (EditParDarkNoise->isEnabled()) EditParDarkNoise->setFocus();
      break;
    default:
      break;
  }
}

// Copies the values that the file gives for one data set into the current row and locks their
// edits, so the user types only what the file leaves open. Fields the file lacks are enabled
// again, which undoes the locks of a file chosen earlier. Their content in the row is not reset.
void TFormNDSWizard::ApplyFileFields(const QString& name) {
  TDataSet* d = M().DataSets;
  for (int i = 0; i < kFieldCount; ++i) {
    double value = 0;
    const bool found = Viewer->GetParameterValue(FieldNames[i], name, value);
    if (found) {
      // Setting a field needs a row in edit or insert state.
      if (!Editing(d)) d->Edit();
      d->FieldByName(FieldNames[i])->SetAsFloat(value);
    }
    FieldEdit(i)->setEnabled(!found);
    Grey(FieldLabel(i), found);
  }
}

// Checks the file's own field values for every data set in Names, whereas ApplyFileFields reads
// those of the first one only. The raw text is tested, so a value that is no number becomes a
// message with the data set's name and not a conversion error. The first refusal ends the check
// and leads back to the files page.
bool TFormNDSWizard::CheckBeforeImport() {
  // What each of the fourteen fields accepts, in their order.
  const TAccepts accepts[kFieldCount] = {TAccepts::Dimension,  TAccepts::ZeroOrMore, TAccepts::ZeroOrMore,
                                         TAccepts::ZeroOrMore, TAccepts::ZeroOrMore, TAccepts::AnyNumber,
                                         TAccepts::AnyNumber,  TAccepts::AboveZero,  TAccepts::ZeroOrMore,
                                         TAccepts::ZeroOrMore, TAccepts::ZeroOrMore, TAccepts::ZeroOrMore,
                                         TAccepts::Channel,    TAccepts::Channel};
  for (const QString& name : Names)
    for (int i = 0; i < kFieldCount; ++i) {
      QString text;
      // A value the file does not give is no fault here; the page that holds its edit checks what
      // the user enters.
      if (!Viewer->GetParameterText(FieldNames[i], name, text)) continue;
      const QString refusal = Refusal(FieldNames[i], text, accepts[i], true);
      if (refusal.isEmpty()) continue;
      return Fail(
          pgFiles, FilesListBox,
          QStringLiteral("The file gives the data set '%1' a value it cannot take. %2").arg(name, refusal));
    }
  return true;
}

// Checks one page when the user leaves it, and Finish runs it for the pages from
// finish_checks_from_ on. The files page does more than check: it writes to the row, sets the
// flags Polarized, Convolved, WithBackground and WithReference, and switches later pages on or
// off. The later cases rely on those flags, so the files page has to have passed first.
bool TFormNDSWizard::CheckPage(int page) {
  TDataSet* d = M().DataSets;
  // Edits show numbers with '.', typed ones may use ','.
  switch (page) {
    case pgFiles: {
      if (Names.isEmpty())
        return Fail(
            pgFiles, FilesListBox,
            file_refusal_.isEmpty() ? QStringLiteral("This file cannot be imported.") : file_refusal_);
      // The channels start below the "Data:" label, or at the top row when there is none. With the
      // label in row 12, rows 13 and 14 are read for the time step.
      const int first = Viewer->DataRow >= 0 ? Viewer->DataRow + 1 : 0;
      // Column 0 holds the time of each channel below the label, so the difference of the first
      // two is the step: 0 and 0.05 give 0.05. Only these two cells are compared. Text that is no
      // number raises an error.
      const double step = Viewer->CellToFloat(0, first + 1, true) - Viewer->CellToFloat(0, first, true);
      if (!Editing(d)) d->Edit();
      d->FieldByName(QStringLiteral("TimeStep"))->SetAsFloat(step);
      // The wizard's row and pages follow the first name alone; BuildPlan adds the field values of
      // the further data sets.
      const QString name = Names.front();
      ApplyFileFields(name);
      Polarized = Viewer->HasPolarization(name);
      // Either a scatter or a reference column makes the data convolved; with both present,
      // WithReference below decides in favour of the reference.
      Convolved = Viewer->HasScatter(name) || Viewer->HasReference(name);
      // Both refusals of multi excitation come before the pages are switched, so the page set
      // stays as it was. The time step and the file's fields are already in the row by then; the
      // next pass over this page writes them again.
      if (IsMultiExcitation->isChecked() && Polarized)
        return Fail(
            pgFiles, IsMultiExcitation,
            QStringLiteral("Multi Excitation data with Polarization can not be used simultaneously."));
      if (IsMultiExcitation->isChecked() && !Convolved)
        return Fail(pgFiles, IsMultiExcitation,
                    QStringLiteral("Multi Excitation data must be analysed with IRF or Reference."));
      // The G factors page belongs to polarized data only, as the deconvolution and background
      // pages below depend on their own flags.
      PageVisible[pgGFactors] = Polarized;
      ShowPolarization(Polarized);
      d->FieldByName(QStringLiteral("IsPolarization"))->SetAsBoolean(Polarized);
      EditGFactorScat->setVisible(Convolved);
      ScatterGFLabel->setVisible(Convolved);
      PageVisible[pgDeconvolution] = Convolved;
      d->FieldByName(QStringLiteral("IsConvolution"))->SetAsBoolean(Convolved);
      WithBackground = Viewer->HasBackground(name);
      PageVisible[pgBackground] = WithBackground;
      d->FieldByName(QStringLiteral("IsBackground"))->SetAsBoolean(WithBackground);
      WithReference = Viewer->HasReference(name);
      // Has to follow ApplyFileFields, whose enabled state for this edit it replaces: the life
      // time can be entered exactly when the file has a reference column.
      RefLifeTimeEdit->setEnabled(WithReference);
      Grey(RefLifeTimeLabel, !WithReference);
      // Replaces the visibility set above: the scatter factor is offered for convolved data with a
      // scatter, but not with a reference.
      EditGFactorScat->setVisible(Convolved && !WithReference);
      ScatterGFLabel->setVisible(Convolved && !WithReference);
      (WithReference ? ReferenceRadioButton : ScatterRadioButton)->setChecked(true);
      d->FieldByName(QStringLiteral("IsReference"))->SetAsBoolean(WithReference);
      break;
    }
    case pgDeconvolution: {
      // Stays empty for a scatter, so that DeconvolutionEntries gets no life time to check.
      std::optional<TNumberEntry> reference;
      if (RefLifeTimeEdit->isEnabled() || WithReference)
        reference = TNumberEntry{RefLifeTimeEdit, TAccepts::AboveZero, true, nullptr,
                                 QStringLiteral("Reference Life Time")};
      return CheckEntries(pgDeconvolution, DeconvolutionEntries(reference, Polarized));
    }
    case pgGFactors: {
      // The page is switched off for such data, so there is nothing to check and the page passes;
      // the background page does the same.
      if (!Polarized) break;
      return CheckEntries(pgGFactors, GFactorEntries());
    }
    case pgBackground: {
      if (!WithBackground) break;
      return CheckEntries(pgBackground, BackgroundEntries(Polarized));
    }
    case pgParameters: {
      // What the file gives is its own (checked with the file); what the user types is checked here.
      std::vector<TNumberEntry> entries = Entries(true);
      // isHidden is true only for an edit that was itself hidden. isVisible would not do, since it
      // is also false for an edit that merely lies on a page not showing.
      std::erase_if(entries,
                    [](const TNumberEntry& e) { return !e.edit->isEnabled() || e.edit->isHidden(); });
      if (!CheckEntries(pgParameters, entries)) return false;
      QString message;
      // Compares the two channels with each other, so it comes after the entries have passed one
      // by one. The edit to correct is returned, or null when the range is accepted.
      if (QLineEdit* end = RefusedChannelRange(EditStartChannel, EditEndChannel, message))
        return Fail(pgParameters, end, message);
      break;
    }
    default:
      break;
  }
  return true;
}

// Collects the file's extra parameters for one data set from the labels that FindLabelRows stored.
// Labels equal to one of the fourteen fields are left out, whatever their letter case, and so are
// those with an empty cell.
std::vector<TParameterValue> TFormNDSWizard::ParametersOf(const QString& name) const {
  std::vector<TParameterValue> parameters;
  for (const QString& label : Viewer->ParameterNames) {
    if (FieldNames.contains(label, Qt::CaseInsensitive)) continue;
    QString text;
    if (!Viewer->GetParameterText(label, name, text)) continue;
    // A number is an external parameter, any other text an experimental one.
    double value = 0;
    // The text is kept beside the number: "21,5" gives the text as written and the value 21.5,
    // while "water" has no value.
    parameters.push_back({label, text, TryNumber(text, value) ? std::optional<double>(value) : std::nullopt});
  }
  return parameters;
}

// Makes one file record for each column of the data set. The column number goes into the file name
// and keeps the names apart: the data set "Dye" in columns 3 and 4 gives "Dye_3" and "Dye_4".
std::vector<TFieldValues> TFormNDSWizard::FilesOf(const QString& name) const {
  // Columns join a data set whatever the letter case of their name.
  std::vector<TFieldValues> files;
  for (int c = 1; c < Viewer->ColumnCount(); ++c)
    if (Viewer->InDataSet(c, name)) files.push_back(FileOf(name + QLatin1Char('_') + QString::number(c), c));
  return files;
}

// Turns one column into the field values of a stored file: the channel values as text, their
// number, and the description read from the label rows. Without a "Data:" row the text is empty
// and the number of channels 0.
TFieldValues TFormNDSWizard::FileOf(const QString& fileName, int column) const {
  std::string text;
  int channels = 0;
  if (Viewer->DataRow >= 0) {
    for (int r = Viewer->DataRow + 1; r < Viewer->RowCount(); ++r) {
      // Each channel is written with a decimal point on a line of its own, whatever the file used,
      // so "3,5" is stored as "3.5". A cell that is no number stops the import with an error,
      // because a silent 0 would look like a measured value.
      text += FloatToStrWithPoint(Viewer->CellToFloat(column, r, true));
      text += "\r\n";
      ++channels;
    }
  }
  // Maps a cell to one of the accepted words, ignoring letter case, and returns it in one
  // spelling: "PARALLEL" and "parallel" both give "Parallel". An unknown or empty cell, or a
  // missing row, gives the fallback.
  const auto kind = [this, column](int row, std::initializer_list<const char*> values,
                                   const char* otherwise) {
    const QString cell = row >= 0 ? Viewer->Cell(column, row) : QString();
    for (const char* v : values)
      if (cell.compare(QLatin1String(v), Qt::CaseInsensitive) == 0) {
        QString s = QLatin1String(v);
        s[0] = s[0].toUpper();
        return s;
      }
    return QString::fromLatin1(otherwise);
  };
  TFieldValues fields = {
      {QStringLiteral("File"), QString::fromStdString(text)},
      {QStringLiteral("NumChannels"), channels},
      {QStringLiteral("FileName"), fileName},
      {QStringLiteral("Type"), kind(Viewer->TypeRow, {"background", "scatter", "reference"}, "Sample")},
      {QStringLiteral("Polarization"),
       kind(Viewer->PolarizationRow, {"parallel", "perpendicular"}, "Not Polarized")}};
  // Left out when empty, so the field is not set to an empty string.
  if (!GroupNameEdit->text().isEmpty())
    fields.push_back({QStringLiteral("FilesGroupName"), GroupNameEdit->text()});
  // Description rows that a file may lack. A field is added only when its row was found; in a row
  // that exists, a cell that is no number is stored as 0, since these values do not stop the
  // import.
  const std::pair<int, const char*> optional[] = {
      {Viewer->DetectionRateRow, "DetectionRate"}, {Viewer->DurationRow, "Duration"},
      {Viewer->StartTimeRow, "StartTime"},         {Viewer->RangeRow, "Range"},
      {Viewer->SamplePosXRow, "SamplePosX"},       {Viewer->SamplePosYRow, "SamplePosY"}};
  for (const auto& [row, field] : optional)
    if (row >= 0)
      fields.push_back({QLatin1String(field),
                        QString::fromStdString(FloatToStrWithPoint(Viewer->CellToFloat(column, row, false))),
                        true});
  return fields;
}

// Builds the plan for all names from the viewer's table without writing to the database itself.
// The position being worked on is kept in building, so that RunImport can tell which data set an
// exception belongs to.
TImportPlan TFormNDSWizard::BuildPlan(int& building) const {
  TImportPlan plan;
  plan.Format = TImportFormat::DataSetTable;
  // The prefix is joined with an underscore: prefix "Run1" and name "Dye" give "Run1_Dye". Without
  // a prefix the name stays as it is.
  const auto named = [this](const QString& n) {
    return EditName->text().isEmpty() ? n : EditName->text() + QLatin1Char('_') + n;
  };
  for (int i = 0; i < Names.size(); ++i) {
    // Set before any cell of this data set is read, as the conversions below can throw.
    building = i;
    const QString& name = Names[i];
    TTableDataSet entry;
    // The first data set is the wizard's own; each further one starts from it
    // with the values the file gives for it.
    if (i > 0)
      for (int j = 0; j < kFieldCount; ++j) {
        double value = 0;
        if (Viewer->GetParameterValue(FieldNames[j], name, value))
          entry.Fields.push_back({FieldNames[j], value});
      }
    // The name is added for the first data set as well, whose other fields are already in the
    // wizard's row.
    entry.Fields.push_back({QStringLiteral("Name"), named(name)});
    // The bare prefix groups the data sets of one import; it is empty when no prefix was entered.
    entry.Fields.push_back({QStringLiteral("GroupName"), EditName->text()});
    entry.Parameters = ParametersOf(name);
    entry.Files = FilesOf(name);
    plan.DataSets.push_back(std::move(entry));
  }
  return plan;
}

TWizardImport TFormNDSWizard::RunImport() {
  // Every data set of the file is stored, or none.
  TWizardImport result;
  int building = 0;
  try {
    // The whole plan is built before Import starts, so a bad cell in the last data set is found
    // before anything is handed over for storing.
    result = Import(BuildPlan(building));
  } catch (...) {
    // Keeps the exception for ShowFailure instead of letting it leave the wizard. The data set
    // number comes from building, which stays at the last one begun.
    result.Failure = std::current_exception();
    result.DataSet = building;
  }
  return result;
}

void TFormNDSWizard::ShowFailure(const TWizardImport& result) {
  // The number is tested against Names, since a failure need not belong to a particular data set;
  // the name is then empty.
  const QString writing =
      result.DataSet >= 0 && result.DataSet < Names.size() ? Names[result.DataSet] : QString();
  const QString named = EditName->text().isEmpty() ? writing : EditName->text() + QLatin1Char('_') + writing;
  ShowImportFailure(result.Failure, [&named](const std::exception& e, bool database) {
    // An error from the database gets a general sentence, while other errors, such as a cell that
    // is no number, are quoted with their own reason.
    if (database)
      return QStringLiteral("The measurements database refused the data set '%1'. Nothing was imported.")
          .arg(named);
    QString why = QString::fromStdString(e.what());
    // The sentence below adds its own full stop. The message of CellToFloat ends with one, which
    // would otherwise appear twice.
    if (why.endsWith(QLatin1Char('.'))) why.chop(1);
    return QStringLiteral("The data set '%1' cannot be imported: %2. Nothing was imported.").arg(named, why);
  });
}

void TFormNDSWizard::Leave() {
  // Cancelling an appended row discards it, so leaving without an import adds no data set. A row
  // that is already stored is not in edit and stays.
  if (Editing(M().DataSets)) M().DataSets->Cancel();
}

// FormShow reads this value when directory_ is still empty, which is how the folder carries over
// to the next run.
void TFormNDSWizard::Remember() { TImportOptions::Write("ImportDataPath", directory_); }

}  // namespace nv::halyard
