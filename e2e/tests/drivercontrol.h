#pragma once
// The test's side of a driver: commands sent over the driver's control socket
// and its answers awaited (see e2e/tests/drivers/driver.h).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QString>
#include <QTest>
#include <signal.h>

namespace e2e {

// One program under its driver, reached through its control socket in
// controlFolder (the driver's $NV_E2E_CONTROL).
class Driver {
 public:
  // Waits for the program (started by the test or by another program) to listen.
  Driver(const QString& controlFolder, const QString& program) : name_(program) {
    const QString path = controlFolder + "/" + program;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 120000) {
      socket_.connectToServer(path);
      if (socket_.waitForConnected(1000)) break;
      QTest::qWait(200);
    }
    const QString ready = Await("ready");
    EXPECT_TRUE(ready.startsWith("ready ")) << program.toStdString() << ": " << ready.toStdString();
    pid_ = ready.section(' ', 1, 1).toLongLong();
  }
  ~Driver() {
    if (Running()) ::kill(static_cast<pid_t>(pid_), SIGKILL);
  }
  // Runs a command; its result text, or a failure of the test with the driver's reason.
  // A busy program is asked again until ms have passed (a loaded machine is slow).
  QString Do(const QString& command, int ms = 180000) {
    const QString name = command.section(' ', 0, 0);
    QString answer;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
      socket_.write(command.toUtf8() + '\n');
      socket_.flush();
      answer = Await(name, ms);
      if (!answer.startsWith("busy ")) break;
      if (timer.elapsed() > ms) {
        answer += QStringLiteral(" (still after %1 s)").arg(timer.elapsed() / 1000);
        break;
      }
      QTest::qWait(200);
    }
    if (answer.startsWith("ok " + name)) return answer.mid(4 + name.size()).trimmed();
    ADD_FAILURE() << name_.toStdString() << ": " << command.toStdString() << ": " << answer.toStdString();
    return QString();
  }
  // Closes the program with its window: it ends on its own with exit code 0.
  void Quit() {
    Do("quit");
    const QString end = Await("exit", 60000);
    EXPECT_EQ(end.toStdString(), "exit 0") << name_.toStdString();
    QElapsedTimer timer;
    timer.start();
    while (Running() && timer.elapsed() < 60000) QTest::qWait(100);
    EXPECT_FALSE(Running()) << name_.toStdString() << " did not end";
  }
  bool Running() const {
    if (pid_ <= 0) return false;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid_));
    const QByteArray stat = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
  }

 private:
  // The next answer line "e2e <word> ..." whose word is that of the command.
  QString Await(const QString& name, int ms = 120000) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
      while (socket_.canReadLine()) {
        const QString answer = QString::fromUtf8(socket_.readLine()).trimmed().mid(4);
        if (answer.startsWith(name + " ") || answer.startsWith("ok " + name) ||
            answer.startsWith("fail " + name) || answer.startsWith("busy " + name))
          return answer;
      }
      if (socket_.state() != QLocalSocket::ConnectedState && socket_.bytesAvailable() == 0)
        return "ended during " + name;
      if (timer.elapsed() > ms) return "no answer to " + name;
      socket_.waitForReadyRead(200);
    }
  }

  QString name_;
  QLocalSocket socket_;
  qint64 pid_ = 0;
};

}  // namespace e2e
