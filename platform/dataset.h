#pragma once
#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "platform/database.h"
#include "platform/dberror.h"
#include "platform/fielddef.h"
#include "platform/filterexpr.h"

namespace nv {

class TDataSet;

enum class TDataSetState {
  Inactive,
  Browse,
  Edit,
  Insert,
  SetKey,
  CalcFields,
  Filter,
  NewValue,
  OldValue,
  CurValue,
  BlockRead,
  InternalCalc
};

// What an error event decides: let the error through, abandon silently, or try again.
enum class TDataAction { Fail, Abort, Retry };

enum TLocateOption : unsigned {
  loCaseInsensitive = 1,  // text compares without regard to case
  loPartialKey = 2,       // a text value matches the start of the field
};
using TLocateOptions = unsigned;

// A remembered record: its key (the row id of a table, the key column of a live
// query) and, for queries without a key, its position.
struct TBookmark {
  QVariant id;
  int row = -1;
  bool IsValid() const { return id.isValid() || row >= 0; }
};

// One field of an open data set: a table column, a lookup column (read from
// another table by key) or a calculated column (filled by OnCalcFields). The
// object lives as long as its data set and survives reopening under its name.
class TField {
 public:
  const QString& FieldName() const { return def_.name; }
  TFieldType DataType() const { return def_.type; }
  int Size() const { return def_.size; }
  int Index() const { return index_; }
  TDataSet* DataSet() const { return data_set_; }
  bool Calculated() const { return calculated_; }
  bool Lookup() const { return lookup_; }
  bool Required() const { return def_.required; }
  void SetRequired(bool required) { def_.required = required; }
  bool ReadOnly() const { return read_only_ || lookup_ || def_.type == TFieldType::AutoInc; }
  void SetReadOnly(bool readOnly) { read_only_ = readOnly; }
  // Display settings read by views.
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  QString DisplayLabel() const { return label_.isEmpty() ? def_.name : label_; }
  void SetDisplayLabel(const QString& label) { label_ = label; }
  int Precision() const { return precision_; }  // significant digits of a Float's display text, 0 default
  void SetPrecision(int digits) { precision_ = digits; }
  Qt::Alignment Alignment() const { return alignment_; }
  void SetAlignment(Qt::Alignment alignment) { alignment_ = alignment; }
  // A FormatFloat pattern for the display text of a number ("" for the default).
  const QString& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(const QString& format) { display_format_ = format; }
  // A number of seconds since 1 January 1970 (UTC), as instruments record the
  // start of a measurement: shown as the local date and time.
  bool ShowsDateTime() const { return shows_date_time_; }
  void SetShowsDateTime(bool shows) { shows_date_time_ = shows; }
  // The edit mask of an editor over the field, in the form "mask;keep literals;blank"
  // (such as "!99/99/00;1;_"): '0' a required digit, '9' an optional one.
  const QString& EditMask() const { return edit_mask_; }
  void SetEditMask(const QString& mask) { edit_mask_ = mask; }

  // The value of the current record in its stored form (integers, doubles, texts;
  // dates as "yyyy-MM-dd"); null when empty. Setting needs the edit or insert
  // state (or, for a calculated field, OnCalcFields).
  QVariant Value() const;
  void SetValue(const QVariant& value);
  QVariant OldValue() const;  // the value before the current edit
  bool IsNull() const { return Value().isNull(); }
  void Clear() { SetValue(QVariant()); }
  // Conversions. AsString gives the stored form with '.' decimals ("True"/"False"
  // for booleans, "" for null); SetAsString converts a text for the field's kind
  // and throws EDatabaseError when it does not convert ("" sets null).
  QString AsString() const;
  void SetAsString(const QString& text);
  int AsInteger() const;
  void SetAsInteger(int value) { SetValue(value); }
  double AsFloat() const;
  void SetAsFloat(double value) { SetValue(value); }
  bool AsBoolean() const;
  void SetAsBoolean(bool value) { SetValue(value ? 1 : 0); }
  QDate AsDate() const;
  void SetAsDate(const QDate& date);
  // The text a view shows: Float with Precision digits and the locale's separator,
  // dates in the locale's short format (with the time for ShowsDateTime).
  QString DisplayText() const { return DisplayTextOf(Value()); }
  // The display text of a value of this field (a view formats any row with it).
  QString DisplayTextOf(const QVariant& value) const;
  // Whether a typed character can belong to a value of this field.
  bool IsValidChar(QChar c) const;

 private:
  friend class TDataSet;
  TFieldDef def_;
  int index_ = 0;
  TDataSet* data_set_ = nullptr;
  bool calculated_ = false;
  bool lookup_ = false;
  bool read_only_ = false;
  bool visible_ = true;
  QString label_;
  int precision_ = 0;
  Qt::Alignment alignment_;
  QString display_format_;
  bool shows_date_time_ = false;
  QString edit_mask_;
  // lookup definition
  QStringList key_fields_;
  QString lookup_table_;
  QStringList lookup_key_fields_;
  QString lookup_result_field_;
};

// A cursor over the rows of a table or a query: the current record, browse, edit
// and insert states with their events, locate, bookmarks, master-detail links, an
// active filter, and notifications that let views follow. The rows are read when
// the data set opens and again after every filter change or master move; a post
// reads only the row it wrote (the whole rows when the filter or the master link
// no longer shows it); memo and blob columns of a table are read when asked for.
//
// Events may throw EAbort (Abort()) to abandon the operation silently. Error
// events (OnPostError, OnDeleteError, OnEditError) receive the engine error and
// choose Fail (the error passes on), Abort (EAbort instead) or Retry.
//
// On a database server an edit locks its row until it is posted or cancelled;
// Edit and Delete of a row another client holds (or changed since it was read)
// throw the busy error (ecDatabaseLocked, "Database is busy. It is locked by user
// <name>."), and the buffer keeps what was typed. When other clients change the
// tables a data set reads, it reads its rows again (staying on its record) as
// soon as it is in browse state with its controls enabled.
class TDataSet : public QObject {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(TDataSet*)>;
  using TErrorEvent = std::function<void(TDataSet*, const EDatabaseError&, TDataAction&)>;

  explicit TDataSet(QObject* parent = nullptr);
  ~TDataSet() override;

  TDatabase* Database() const { return database_; }
  void SetDatabase(TDatabase* database);

  // Opening and closing; Open connects the database when needed.
  void Open();
  void Close();
  bool Active() const { return state_ != TDataSetState::Inactive; }
  void SetActive(bool active) { active ? Open() : Close(); }
  TDataSetState State() const { return state_; }
  // Reads the rows again and stays on the current record when it is still there.
  void Refresh();
  // Other clients of the server changed these tables (TDatabase calls it).
  void ServerTablesChanged(const QStringList& tables);
  // The server connection was made again after it was lost (TDatabase calls
  // it): the rows are read again when free, and an edit's row lock, gone
  // with the old connection, is taken again at its post.
  void ServerReconnected();

  // Fields.
  const std::vector<TField*>& Fields() const { return field_list_; }
  int FieldCount() const { return static_cast<int>(field_list_.size()); }
  QStringList FieldNames() const;
  TField* FindField(const QString& name) const;    // any letter case; nullptr when absent
  TField* FieldByName(const QString& name) const;  // throws EDatabaseError when absent
  // Adds a column read from another table by key (before opening):
  // keyFields of this data set match lookupKeyFields of lookupTable, and the
  // column shows lookupResultField.
  void AddLookupField(const QString& name, const QString& keyFields, const QString& lookupTable,
                      const QString& lookupKeyFields, const QString& lookupResultField);
  // Adds a column that OnCalcFields fills for each record (before opening).
  void AddCalculatedField(const QString& name, TFieldType type, int size = 0);

  // Navigation. Moving away from a modified record posts it, from an unmodified one
  // cancels its edit.
  void First();
  void Last();
  void Next();
  void Prior();
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return rows_.empty(); }
  int RecordCount() const { return static_cast<int>(rows_.size()); }
  int RecNo() const { return rows_.empty() ? 0 : current_ + 1; }  // 1-based
  void SetRecNo(int recNo);
  int CurrentRow() const { return rows_.empty() ? -1 : current_; }

  // Editing.
  bool CanModify() const;
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool readOnly) { read_only_ = readOnly; }
  bool Modified() const { return modified_; }
  void Edit();
  void Insert();  // a new record before the current one
  void Append();  // a new record at the end
  void Post();
  void Cancel();
  void Delete();
  // Posts a modified record, cancels an unmodified edit.
  void CheckBrowseMode();

  // Searching. Fields are separated by ';', one value each (a list for several).
  // A value that does not convert to its field's kind throws EDatabaseError.
  bool Locate(const QString& fields, const QVariant& values, TLocateOptions options = 0);
  QVariant Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields);
  // Moves to the first (next, ...) record that the filter text matches, whether or
  // not the filter is switched on.
  bool FindFirst();
  bool FindNext();
  bool FindPrior();
  bool FindLast();

  // Bookmarks.
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& bookmark);  // throws EDBEngineError ecRecordNotFound
  bool BookmarkValid(const TBookmark& bookmark) const;

  // Filter: the text (see TFilterExpression), its switch and options. Setting a
  // text on an open data set checks it against the fields and throws when it is
  // refused, keeping the old text.
  const QString& Filter() const { return filter_text_; }
  void SetFilter(const QString& text);
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool filtered);
  TFilterOptions FilterOptions() const { return filter_options_; }
  void SetFilterOptions(TFilterOptions options);

  // Master-detail: this data set shows the rows whose detailFields equal the
  // masterFields of the master's current record (fields separated by ';'), and a
  // new record takes the master's values. The link follows the master.
  void SetMasterSource(TDataSet* master, const QString& masterFields, const QString& detailFields);
  TDataSet* MasterSource() const { return master_; }
  const QStringList& MasterFields() const { return master_fields_; }
  const QStringList& DetailFields() const { return detail_fields_; }

  // Views are not told of changes between DisableControls and the matching
  // EnableControls, which then tells them once; detail data sets wait as well.
  // Controls bound to the data set write their pending edits when it posts; a
  // handler that throws stops the post. The id removes the handler again.
  int AddUpdateRecordHandler(std::function<void()> handler);
  void RemoveUpdateRecordHandler(int id);
  void UpdateRecord();

  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ > 0; }

  // For views: the value and display text of any buffered row, and moving there.
  QVariant ValueAt(int row, int fieldIndex);
  void SetCurrentRow(int row);

  // Events.
  TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit, BeforePost, AfterPost;
  TNotifyEvent BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TNotifyEvent OnNewRecord, OnCalcFields;
  TErrorEvent OnPostError, OnDeleteError, OnEditError;

 signals:
  void RowsReset();
  void RowChanged(int row);
  void RowAboutToBeInserted(int row);
  void RowInserted(int row);
  void RowAboutToBeRemoved(int row);
  void RowRemoved(int row);
  void CurrentRowChanged(int row);
  void StateChanged();
  void FieldChanged(nv::TField* field);

 protected:
  // How a subclass reads its rows.
  struct TSource {
    QString from;              // FROM clause target, with the alias "t" or "q"
    QString alias;             // the alias of the rows
    QString table;             // the table written by edits (empty: read-only)
    QString keyColumn;         // the column identifying a row for edits (TDatabase::RowKey for a table)
    int keyField = -1;         // the result column holding that key (queries)
    bool selectRowid = false;  // the rows carry that key as a hidden last column
    QStringList readTables;    // the tables the rows come from (for the server's notifications)
    int hiddenColumns = 0;     // result columns of the server's sorting after the fields (queries)
    QString defaultOrder;      // ORDER BY without the keyword, or empty
    std::vector<TFieldDef> fields;
    QStringList paramNames;  // the subclass's own named parameters
    QVariantList paramValues;
    bool rawWhenPlain = false;  // run `raw` itself when nothing needs wrapping
    QString raw;
  };
  virtual TSource Describe() = 0;
  TSource source_;
  void CheckInactive(const char* what) const;
  void Requery(bool keepCurrent);

 private:
  friend class TField;
  friend class TDatabase;
  struct TRow {
    std::vector<QVariant> values;
    std::vector<char> loaded;  // large table columns are read on demand
    QVariant id;
    bool calculated = false;
  };
  struct TSelect {
    QString sql;
    QStringList names;
    QVariantList values;
  };

  // keys: only the rows of these keys.
  TSelect BuildSelect(const QString& columnsOverride, bool useFilter, bool forceWrap,
                      const QVariantList& keys = {}) const;
  QString ColumnSql(const TField& field) const;
  TFilterSql FilterSql(const QString& text) const;
  void BuildFields(const TSource& source);
  TRow ReadRow(const QSqlQuery& q) const;
  void Fetch();
  std::vector<TRow> FetchKeys(const QVariantList& keys);
  bool RereadPosted(const QVariant& id);
  void LoadValue(int row, int fieldIndex);
  void Calculate(int row);
  QVariant CurrentValue(const TField& field);
  void SetCurrentValue(TField& field, const QVariant& value);
  void MoveTo(int row);
  void Notify(void (TDataSet::*signal)(int), int row);
  void NotifyAbout(void (TDataSet::*signal)(int), int row);
  void NotifyState();
  void NotifyReset();
  void MasterChanged();
  std::vector<QVariant> MasterValues() const;
  void RunWithErrorEvent(const TErrorEvent& handler, const std::function<void()>& operation);
  void DoPost();
  std::vector<std::pair<int, std::function<void()>>> update_record_handlers_;
  int next_update_record_handler_ = 0;
  void DoDelete();
  QString KeySql() const;
  QString KeyColumnSql() const;  // the key as a column of the rows' SELECT
  bool HoldsRowLock(const QVariant& id) const;
  void LockCurrentRow();
  void ReleaseRowLock();
  void RefreshIfServerChanged();
  void ReclaimRowLock();
  bool FindMatch(int from, int step);
  int RowOfId(const QVariant& id) const;
  bool Matches(const TRow& row, const std::vector<TField*>& fields, const QVariantList& values,
               TLocateOptions options);

  // Cleared when the database is destroyed first (one closed data set is not
  // registered with it).
  QPointer<TDatabase> database_;
  TDataSetState state_ = TDataSetState::Inactive;
  std::vector<std::unique_ptr<TField>> fields_;  // every field ever made, reused by name
  std::vector<TField*> field_list_;              // the fields of the open data set, in order
  std::vector<TRow> rows_;
  int current_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool read_only_ = false;
  TRow saved_row_;  // the record before Edit
  int insert_return_ = 0;
  QString filter_text_;
  bool filtered_ = false;
  TFilterOptions filter_options_ = 0;
  TDataSet* master_ = nullptr;
  QStringList master_fields_;
  QStringList detail_fields_;
  std::vector<TDataSet*> details_;
  std::vector<QVariant> master_values_;
  int disable_count_ = 0;
  bool pending_notify_ = false;
  int calc_row_ = -1;            // the row OnCalcFields is filling
  QVariant locked_id_;           // the row this data set holds on a server (null: none)
  bool server_changed_ = false;  // other clients changed the tables; read again when free
  bool reclaim_lock_ = false;    // the edit's lock went with a lost connection
};

// A data set over one table ("Samples"; a trailing ".DB" is ignored), ordered by
// its sort fields, else its key.
class TTable : public TDataSet {
  Q_OBJECT

 public:
  explicit TTable(QObject* parent = nullptr);
  const QString& TableName() const { return table_name_; }
  void SetTableName(const QString& name);
  // Sort fields separated by ';' (ascending, exact case).
  QString IndexFieldNames() const { return sort_fields_.join(QLatin1Char(';')); }
  void SetIndexFieldNames(const QString& fields);
  // Orders by the fields; an open table is read again and stays on its record.
  void SetSortOrder(const QStringList& fields, bool descending, bool caseInsensitive);
  const QStringList& SortFields() const { return sort_fields_; }
  bool SortDescending() const { return sort_descending_; }
  bool SortCaseInsensitive() const { return sort_case_insensitive_; }
  // Deletes every row of the table (one statement) and reads it again.
  void EmptyTable();

 protected:
  TSource Describe() override;

 private:
  QString table_name_;
  QStringList sort_fields_;
  bool sort_descending_ = false;
  bool sort_case_insensitive_ = false;
};

// A data set over a SELECT statement with named parameters (":Par"). A query is
// read-only unless an update table is set whose key column is among the results
// (the live queries of the programs).
class TQuery : public TDataSet {
  Q_OBJECT

 public:
  explicit TQuery(QObject* parent = nullptr);
  const QString& SQL() const { return sql_; }
  // Setting the statement closes an open query.
  void SetSQL(const QString& sql);
  void SetParamValue(const QString& name, const QVariant& value);
  QVariant ParamValue(const QString& name) const;
  void ClearParams();
  // Preparing is a state the programs track; the statement is prepared when run.
  void Prepare() { prepared_ = true; }
  void Unprepare() { prepared_ = false; }
  bool Prepared() const { return prepared_; }
  // Runs a statement that returns no rows; returns the rows it changed.
  int ExecSQL();
  const QString& UpdateTable() const { return update_table_; }
  void SetUpdateTable(const QString& table);

 protected:
  TSource Describe() override;

 private:
  QString sql_;
  QStringList param_names_;
  QVariantList param_values_;
  QString update_table_;
  bool prepared_ = false;
};

}  // namespace nv
