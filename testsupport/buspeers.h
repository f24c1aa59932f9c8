#pragma once
// Test support for the two-process bus tests: a private bus folder for each
// test and the helper program of tests/fixtures/buspeer.cpp as a child process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/messagebus.h"
#include "testsupport/tempdir.h"

namespace nvtest {

inline QString BusPeerProgram() {
  return QString::fromStdString((BuildDir() / "tests" / "fixtures" / "buspeer").string());
}

// Runs event loops of this process (its endpoints) for a while.
inline void ServeEvents(int milliseconds) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The helper program, killed when the object dies; collects its report lines.
class BusPeer {
 public:
  explicit BusPeer(const QStringList& arguments) {
    process_.setProgram(BusPeerProgram());
    process_.setArguments(arguments);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
  }
  ~BusPeer() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  // Waits, serving this process's endpoints, until the peer reported line.
  bool WaitFor(const QString& line, int milliseconds = 15000) {
    QElapsedTimer t;
    t.start();
    while (!Saw(line)) {
      if (t.elapsed() > milliseconds) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      process_.waitForReadyRead(5);
      Collect();
    }
    return true;
  }
  bool Saw(const QString& line) {
    Collect();
    return lines_.contains(line);
  }
  // True once the peer has ended; waitForFinished alone says false for a peer
  // that ended while events were served before.
  bool Finished(int milliseconds = 15000) {
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(milliseconds);
  }
  const QStringList& Lines() {
    Collect();
    return lines_;
  }

 private:
  void Collect() {
    while (process_.canReadLine()) lines_ << QString::fromUtf8(process_.readLine()).trimmed();
  }
  QProcess process_;
  QStringList lines_;
};

// A private bus folder (through $XDG_RUNTIME_DIR, which the peers inherit).
class BusFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = qgetenv("XDG_RUNTIME_DIR");
    savedTemp_ = qgetenv("TMPDIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir_.str()));
    nv::SetBusTakeTimeout(5000);
  }
  void TearDown() override {
    peers_.clear();
    nv::SetBusTakeTimeout(5000);
    qputenv("XDG_RUNTIME_DIR", saved_);
    if (savedTemp_.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", savedTemp_);
  }
  // Points $XDG_RUNTIME_DIR at a new folder whose path has exactly bytes bytes,
  // and $TMPDIR (where the bus goes when that path is too long) at a short
  // folder of the test, one for each length; gives the temporary folder.
  QString UseRuntimeFolderOfLength(int bytes) {
    std::string path = dir_.str() + "/r" + std::to_string(bytes);
    while (static_cast<int>(path.size()) < bytes) path += path.size() % 100 == 0 ? '/' : 'r';
    path.resize(static_cast<size_t>(bytes));
    if (path.back() == '/') path.back() = 'r';
    std::filesystem::create_directories(path);
    const std::string temp = dir_.str() + "/t" + std::to_string(bytes);
    std::filesystem::create_directories(temp);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(path));
    qputenv("TMPDIR", QByteArray::fromStdString(temp));
    return QString::fromStdString(temp);
  }
  // Starts a peer and waits until its endpoint listens.
  BusPeer& StartPeer(const QStringList& arguments) {
    peers_.push_back(std::make_unique<BusPeer>(arguments));
    EXPECT_TRUE(peers_.back()->WaitFor("ready")) << arguments.join(' ').toStdString();
    return *peers_.back();
  }

  TempDir dir_;
  QByteArray saved_;
  QByteArray savedTemp_;
  std::vector<std::unique_ptr<BusPeer>> peers_;
};

}  // namespace nvtest
