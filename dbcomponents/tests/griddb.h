#pragma once
// A measurements-like SQLite database of a few thousand rows for the widget
// tests, and a helper that works a modal dialog while it runs.
#include <QApplication>
#include <QDate>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/database.h"
#include "platform/dataset.h"
#include "testsupport/tempdir.h"

namespace dbtest {

inline constexpr int kRows = 3000;
// The row whose name holds a quote and SQL.
inline constexpr int kTrickyId = 42;
inline const QString kTrickyName = QStringLiteral("O'Brien'; DROP TABLE Samples; --");

// Name of sample i: "alpha-0003", "Beta-0001", "GAMMA-0002" by i mod 3.
inline QString SampleName(int i) {
  if (i == kTrickyId) return kTrickyName;
  static const char* stems[] = {"alpha", "Beta", "GAMMA"};
  return QStringLiteral("%1-%2").arg(QLatin1String(stems[i % 3])).arg(i, 4, 10, QLatin1Char('0'));
}

struct GridDb {
  nvtest::TempDir dir;
  nv::TDatabase db;

  explicit GridDb(int rows = kRows) {
    const QString folder = QString::fromStdString(dir.str());
    nv::TDatabase::CreateDatabase(folder);
    db.SetDirectory(folder);
    db.Open();
    db.Execute(QStringLiteral(
        "CREATE TABLE Samples (ID INTEGER PRIMARY KEY, Name VARCHAR(40), Type VARCHAR(20), Count INTEGER, "
        "Ratio REAL, Active BOOLEAN, Made DATE, GuestCode VARCHAR(10), Notes TEXT)"));
    db.Execute(
        QStringLiteral("CREATE TABLE Guests (GuestCode VARCHAR(10) PRIMARY KEY, GuestName VARCHAR(40))"));
    db.Execute(
        QStringLiteral("CREATE TABLE ExtParameters (ID INTEGER PRIMARY KEY, Name VARCHAR(20), Value REAL)"));
    db.Execute(QStringLiteral("CREATE TABLE Empty (ID INTEGER PRIMARY KEY, Name VARCHAR(20))"));
    nv::TTransaction t(db);
    for (int i = 1; i <= rows; ++i)
      db.Execute(
          QStringLiteral("INSERT INTO Samples VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          {i, SampleName(i), i % 2 ? QStringLiteral("Sample") : QStringLiteral("Reference"), (i * 7) % 1000,
           i / 8.0, i % 5 == 0 ? 1 : 0, QDate(2020, 1, 1).addDays(i).toString(Qt::ISODate),
           i % 4 == 1 ? QStringLiteral("123") : QStringLiteral("12"), QStringLiteral("note %1").arg(i)});
    db.Execute(QStringLiteral("INSERT INTO Guests VALUES ('123', 'Jones'), ('12', 'Smith')"));
    for (int i = 1; i <= 20; ++i)
      db.Execute(QStringLiteral("INSERT INTO ExtParameters VALUES (?, ?, ?)"),
                 {i, QStringLiteral("p%1").arg(i), (i * 37) % 20 + 0.5});
    t.Commit();
  }

  std::unique_ptr<nv::TTable> Table(const QString& name = QStringLiteral("Samples")) {
    auto table = std::make_unique<nv::TTable>();
    table->SetDatabase(&db);
    table->SetTableName(name);
    table->Open();
    return table;
  }

  std::unique_ptr<nv::TQuery> Query(const QString& sql) {
    auto query = std::make_unique<nv::TQuery>();
    query->SetDatabase(&db);
    query->SetSQL(sql);
    query->Open();
    return query;
  }

  int RowsOf(const QString& table) {
    return db.ExecuteScalar(QStringLiteral("SELECT COUNT(*) FROM ") + nv::TDatabase::QuoteIdentifier(table))
        .toInt();
  }
};

// Runs work on the modal dialog named objectName as soon as it is shown (work
// must close it); polls the event loop until then.
inline void WhenModal(const QString& objectName, std::function<void(QWidget*)> work) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, objectName, work] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->objectName() != objectName || !modal->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    work(modal);
  });
  timer->start();
}

inline std::filesystem::path Shot(const char* name) {
  std::filesystem::create_directories(nvtest::ScreenshotDir());
  return nvtest::ScreenshotDir() / name;
}

}  // namespace dbtest
