#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <optional>

#include "platform/busframe.h"

#include <QLocalSocket>

class QLocalServer;

namespace nv {

// The suite's programs talk through a local-socket bus in place of registered
// window messages: each running program owns one endpoint, named after its
// title, in a per-user folder of mode 0700 under $XDG_RUNTIME_DIR. A frame
// carries a message name, wParam, lParam and, for messages that name a
// database, an alias name.

// Registers a message name in this process and returns its number; the same
// name always gives the same number. Numbers never leave the process: frames
// carry the names, and a receiver delivers only names it has registered.
unsigned RegisterMessage(const QString& name);
// The name of a registered number, or the empty text.
QString RegisteredMessageName(unsigned id);
// The number of a registered name, or 0.
unsigned RegisteredMessageId(const QString& name);

struct TBusMessage {
  unsigned id = 0;  // the receiver's number for name
  QString name;
  qint64 wParam = 0;
  qint64 lParam = 0;
  std::optional<QString> alias;
};

// The longest endpoint socket path that listens: sun_path holds 107 bytes and
// its NUL, and Qt's local sockets keep one byte more for the leading NUL of
// Linux's abstract names, so a path of 107 bytes already fails (Qt 6.4).
inline constexpr int kMaxSocketPathBytes = 106;

// The per-user bus folder, created on first use with mode 0700:
// $XDG_RUNTIME_DIR/zentrik-norv-bus, or, when $XDG_RUNTIME_DIR is unset or so long
// that an endpoint's path would pass kMaxSocketPathBytes, the short folder
// zentrik-norv-bus-<uid> in the temporary folder ($TMPDIR, else /tmp; /tmp when
// $TMPDIR is long too). Every program of one environment picks the same folder.
// Empty when the chosen folder cannot be made safe (not a folder, a symbolic
// link, or owned by another user); BusFolderProblem then says why.
QString BusFolder();
QString BusFolderProblem();
// The socket path of the endpoint of a program title (the title itself is hashed
// so that any title gives a valid socket name).
QString EndpointPath(const QString& title);

// How long a sender waits for a peer to take a frame, in milliseconds (default
// 5000). A frame that has been taken is waited for without limit.
void SetBusTakeTimeout(int milliseconds);
int BusTakeTimeout();

// Sends a registered message to every endpoint of other processes and returns
// once each has answered, failed, or not taken the frame within the take
// timeout. While it waits, frames that arrive at this process's endpoints are
// handled (so a peer's reply broadcast during this one is seen before it
// returns); user input waits. Returns the number of peers that took the frame.
// An alias longer than kMaxBusAliasBytes is not sent. Asserts that id is
// registered.
int BroadcastMessage(unsigned id, qint64 wParam = 0, qint64 lParam = 0,
                     const std::optional<QString>& alias = std::nullopt);

enum class TActivateResult { kNoEndpoint, kNotTaken, kDone };
// Asks the endpoint of title to show and raise its main window, waiting as a
// broadcast does.
TActivateResult SendActivate(const QString& title);

// Whether an endpoint of title accepts connections (a running program).
bool EndpointAnswers(const QString& title);

// A program's endpoint. Each frame it reads is acknowledged as taken at once;
// its handlers run from the event loop (also inside modal loops and inside this
// process's own broadcasts) and the frame is answered when they return.
class TBusEndpoint : public QObject {
  Q_OBJECT

 public:
  explicit TBusEndpoint(QObject* parent = nullptr);
  ~TBusEndpoint() override;

  enum class TOpenResult {
    kOpened,
    kTitleTaken,  // another live program owns the title
    kFailed,      // the bus folder or the socket cannot be used: see ErrorText
  };
  // Starts listening under title. A failed listen is never taken for a running
  // copy: only the title's lock, held by a live owner, says kTitleTaken.
  TOpenResult Listen(const QString& title);
  // Listen, true when opened.
  bool Open(const QString& title) { return Listen(title) == TOpenResult::kOpened; }
  // Why the last Listen failed.
  const QString& ErrorText() const { return error_; }
  void Close();
  bool IsOpen() const { return server_ != nullptr; }
  const QString& Title() const { return title_; }

 signals:
  // A registered message arrived; every connected handler runs before the
  // sender is answered.
  void MessageReceived(const nv::TBusMessage& message);
  // A peer asked this program to come to the front; the program's root window
  // has already been restored and raised.
  void ActivateRequested();

 private:
  struct TQueued {
    QPointer<QLocalSocket> socket;
    TBusFrame frame;
  };

  void AcceptConnections();
  void ReadFrames(QLocalSocket* socket);
  void DispatchNext();

  TOpenResult Fail(const QString& error);

  QString title_;
  QString path_;
  QString error_;
  QLocalServer* server_ = nullptr;
  int lockFd_ = -1;
  std::deque<TQueued> queue_;
  QHash<QLocalSocket*, QByteArray> inputs_;
};

}  // namespace nv
