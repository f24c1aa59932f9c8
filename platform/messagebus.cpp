/*
 * Carries registered messages and activation requests between processes of one user over local
 * sockets, one socket file per endpoint title in a private folder. A sender encodes a frame, and
 * Deliver sends it to the chosen sockets and waits in a nested event loop. The receiving endpoint
 * answers kTaken as soon as it has read a frame, queues it, and answers kDone after its handlers
 * have returned. Message ids are local to a process, so frames carry the name and each side looks
 * up its own id. The message table, the set of own endpoints, the take timeout and the sequence
 * counter are shared by the whole process.
 */
#include "platform/messagebus.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QLocalServer>
#include <QTimer>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <set>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/applications.h"

namespace nv {

namespace {

// Registered names live as long as the process, as window messages do.
struct TMessageTable {
  // The two maps mirror each other and are filled together in RegisterMessage. Ids count up from
  // 0xC000, so the first name gets 0xC000 and the second 0xC001; 0 is left free to mean an unknown
  // name.
  QHash<QString, unsigned> ids;
  QHash<unsigned, QString> names;
  unsigned next = 0xC000;
};

TMessageTable& Messages() {
  static TMessageTable table;
  return table;
}

// Socket paths of the endpoints this process owns: its own broadcasts skip them.
std::set<QString>& OwnEndpoints() {
  static std::set<QString> paths;
  return paths;
}

int g_take_timeout_ms = 5000;
std::uint32_t g_next_sequence = 1;

// Asks the kernel who is at the other end and compares user ids. The socket must be connected:
// without a descriptor the answer is false. Both the sending and the accepting side check this
// before they exchange frames.
bool PeerIsSameUser(const QLocalSocket& socket) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  const auto fd = static_cast<int>(socket.socketDescriptor());
  return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// Every endpoint socket in the bus folder, in sorted order, without our own.
std::vector<QString> PeerEndpoints() {
  std::vector<QString> out;
  const QString folder = BusFolder();
  if (folder.isEmpty()) return out;
  // A folder that cannot be opened yields an empty walk instead of an exception. Socket files left
  // behind by dead processes are listed too; connecting to them fails, and Deliver counts them as
  // not taken.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString(), ec)) {
    if (!entry.is_socket(ec) || entry.path().extension() != ".sock") continue;
    const QString path = QString::fromStdString(entry.path().string());
    if (!OwnEndpoints().contains(path)) out.push_back(path);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One frame on its way to one endpoint.
struct TDelivery {
  std::unique_ptr<QLocalSocket> socket;
  QByteArray input;
  // Set by the first kTaken or kDone and not cleared again, so a receiver that breaks off after
  // taking the frame still counts.
  bool taken = false;
  // The delivery is over, whatever its outcome, and no longer counts in Deliver's open.
  bool finished = false;
};

// Sends frame to every path at once and waits, serving this process's own
// endpoints meanwhile, until each delivery is answered, broken, or was not taken
// within the take timeout. Returns the number of deliveries that were taken.
int Deliver(const std::vector<QString>& paths, const TBusFrame& frame) {
  if (paths.empty()) return 0;
  const QByteArray bytes = EncodeBusFrame(frame);
  QEventLoop loop;
  std::vector<std::unique_ptr<TDelivery>> deliveries;
  std::size_t open = 0;

  auto finish = [&](TDelivery& d) {
    // Abort below can emit disconnected, which calls finish again for the same delivery. Marking
    // it finished before the abort keeps open from being counted down twice.
    if (d.finished) return;
    d.finished = true;
    if (--open == 0) loop.quit();
    d.socket->abort();
  };

  for (const QString& path : paths) {
    auto d = std::make_unique<TDelivery>();
    d->socket = std::make_unique<QLocalSocket>();
    TDelivery* dp = d.get();
    QLocalSocket* s = dp->socket.get();
    deliveries.push_back(std::move(d));
    ++open;
    // The signals are connected before connectToServer, because a local socket can connect or fail
    // within that call.
    QObject::connect(s, &QLocalSocket::connected, s, [&, dp, s] {
      if (!PeerIsSameUser(*s)) {
        finish(*dp);
        return;
      }
      s->write(bytes);
      s->flush();
    });
    QObject::connect(s, &QLocalSocket::readyRead, s, [&, dp, s] {
      dp->input.append(s->readAll());
      // One read may bring several answers, typically kTaken and kDone together, or only part of
      // one; the loop uses up whole frames and leaves the rest in input.
      for (;;) {
        TBusFrame answer;
        qsizetype used = 0;
        const TBusDecode r = DecodeBusFrame(dp->input, answer, used);
        if (r == TBusDecode::kNeedMore) return;
        // An answer to another sequence number means the two sides are out of step, so the
        // delivery ends there.
        if (r == TBusDecode::kMalformed || answer.sequence != frame.sequence) {
          finish(*dp);
          return;
        }
        dp->input.remove(0, used);
        if (answer.kind == TBusFrame::kTaken) {
          dp->taken = true;
        } else if (answer.kind == TBusFrame::kDone) {
          dp->taken = true;
          finish(*dp);
          return;
        } else {
          finish(*dp);
          return;
        }
      }
    });
    QObject::connect(s, &QLocalSocket::disconnected, s, [&, dp] { finish(*dp); });
    QObject::connect(s, &QLocalSocket::errorOccurred, s, [&, dp] { finish(*dp); });
    s->connectToServer(path);
  }

  QTimer takeTimer;
  takeTimer.setSingleShot(true);
  QObject::connect(&takeTimer, &QTimer::timeout, [&] {
    for (auto& d : deliveries) {
      // Only deliveries without an answer are given up. Once a frame is taken, the wait for kDone
      // has no time limit, as the handler may be showing a question to the user.
      if (!d->taken) finish(*d);
    }
  });
  // Every delivery may already have failed while connecting. The quit called then came before exec
  // and would have no effect, so entering the loop would wait for nothing.
  if (open > 0) {
    takeTimer.start(g_take_timeout_ms);
    // User input is held back while socket events still run, so two processes that broadcast to
    // each other at once can take each other's frames.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  int taken = 0;
  for (auto& d : deliveries) {
    // Cuts the signal connections first, so that destroying the sockets cannot call finish on
    // locals that are going away.
    d->socket->disconnect();
    if (d->taken) ++taken;
  }
  return taken;
}

// Makes the folder if needed and checks that it is this user's own private
// folder; an empty text when it is, else what is wrong.
QString MakeFolderPrivate(const QByteArray& path) {
  const QString shown = QFile::decodeName(path);
  // An existing entry is accepted here and judged by the checks below.
  if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
    return QStringLiteral("%1 cannot be made: %2").arg(shown, QString::fromLocal8Bit(strerror(errno)));
  struct stat st {};
  // lstat looks at the entry itself, where stat would follow a link and report on its target.
  if (lstat(path.constData(), &st) != 0)
    return QStringLiteral("%1 cannot be read: %2").arg(shown, QString::fromLocal8Bit(strerror(errno)));
  if (S_ISLNK(st.st_mode)) return QStringLiteral("%1 is a symbolic link").arg(shown);
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is not a folder").arg(shown);
  if (st.st_uid != getuid()) return QStringLiteral("%1 belongs to another user").arg(shown);
  // Any bit for group or others triggers the chmod: 0755 & 077 leaves 055, while 0700 leaves 0.
  if ((st.st_mode & 077) != 0 && chmod(path.constData(), 0700) != 0)
    return QStringLiteral("%1 cannot be made private: %2")
        .arg(shown, QString::fromLocal8Bit(strerror(errno)));
  return {};
}

// Ties the length limit to the platform's socket address: with the 108 bytes Linux has, the limit
// is 106.
static_assert(sizeof(sockaddr_un{}.sun_path) - 2 == kMaxSocketPathBytes);

// An endpoint's path is the folder, "/", 32 hexadecimal digits and ".sock".
constexpr int kEndpointNameBytes = 1 + 32 + 5;

bool FitsEndpoints(const QString& folder) {
  // Counts encoded bytes, not characters. With a limit of 106 the folder may take up to 106 - 38 =
  // 68 bytes.
  return QFile::encodeName(folder).size() + kEndpointNameBytes <= kMaxSocketPathBytes;
}

// The folder the bus uses in this environment (see BusFolder), not yet checked.
QString ChosenBusFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // An unset or relative XDG_RUNTIME_DIR is passed over, as is one too long for endpoint names.
  // The user id in the fallback name keeps users apart in a shared temporary folder.
  if (QDir::isAbsolutePath(runtime)) {
    const QString folder = QDir(runtime).filePath(QStringLiteral("zentrik-norv-bus"));
    if (FitsEndpoints(folder)) return folder;
  }
  const QString name = QStringLiteral("zentrik-norv-bus-%1").arg(getuid());
  const QString temp = QDir(QDir::tempPath()).filePath(name);
  return FitsEndpoints(temp) ? temp : QStringLiteral("/tmp/") + name;
}

}  // namespace

unsigned RegisterMessage(const QString& name) {
  assert(!name.isEmpty() && name.toUtf8().size() <= kMaxBusNameBytes);
  TMessageTable& t = Messages();
  // Registering a name again returns the id it already has.
  if (const auto it = t.ids.constFind(name); it != t.ids.constEnd()) return *it;
  const unsigned id = t.next++;
  t.ids.insert(name, id);
  t.names.insert(id, name);
  return id;
}

QString RegisteredMessageName(unsigned id) { return Messages().names.value(id); }

unsigned RegisteredMessageId(const QString& name) { return Messages().ids.value(name, 0); }

QString BusFolder() {
  const QString folder = ChosenBusFolder();
  // Makes and checks the folder on each call; an empty result means it is unusable, and
  // BusFolderProblem gives the reason.
  return MakeFolderPrivate(QFile::encodeName(folder)).isEmpty() ? folder : QString();
}

QString BusFolderProblem() { return MakeFolderPrivate(QFile::encodeName(ChosenBusFolder())); }

QString EndpointPath(const QString& title) {
  const QString folder = BusFolder();
  if (folder.isEmpty()) return {};
  // The hash gives each title a name of fixed length without characters that matter in a path.
  // Sender and receiver must use exactly the same title to meet.
  const QByteArray hash = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha256).toHex();
  return QDir(folder).filePath(QString::fromLatin1(hash.left(32)) + ".sock");
}

void SetBusTakeTimeout(int milliseconds) { g_take_timeout_ms = milliseconds; }

int BusTakeTimeout() { return g_take_timeout_ms; }

int BroadcastMessage(unsigned id, qint64 wParam, qint64 lParam, const std::optional<QString>& alias) {
  TBusFrame frame;
  frame.kind = TBusFrame::kMessage;
  frame.sequence = g_next_sequence++;
  frame.name = RegisteredMessageName(id);
  // The id must come from RegisterMessage in this process, since only the name travels.
  assert(!frame.name.isEmpty());
  frame.wParam = wParam;
  frame.lParam = lParam;
  frame.alias = alias;
  // An alias over the limit is dropped and the message still goes out without it.
  if (frame.alias && frame.alias->toUtf8().size() > kMaxBusAliasBytes) frame.alias.reset();
  return Deliver(PeerEndpoints(), frame);
}

TActivateResult SendActivate(const QString& title) {
  // The probe on a connection of its own tells a title nobody listens to from an endpoint that
  // does not take the frame in time.
  if (!EndpointAnswers(title)) return TActivateResult::kNoEndpoint;
  TBusFrame frame;
  frame.kind = TBusFrame::kActivate;
  frame.sequence = g_next_sequence++;
  return Deliver({EndpointPath(title)}, frame) == 1 ? TActivateResult::kDone : TActivateResult::kNotTaken;
}

bool EndpointAnswers(const QString& title) {
  const QString path = EndpointPath(title);
  if (path.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  // Blocks without running the event loop, for at most the take timeout.
  const bool ok = socket.waitForConnected(g_take_timeout_ms) && PeerIsSameUser(socket);
  socket.abort();
  return ok;
}

TBusEndpoint::TBusEndpoint(QObject* parent) : QObject(parent) {}

TBusEndpoint::~TBusEndpoint() { Close(); }

TBusEndpoint::TOpenResult TBusEndpoint::Fail(const QString& error) {
  error_ = error;
  return TOpenResult::kFailed;
}

TBusEndpoint::TOpenResult TBusEndpoint::Listen(const QString& title) {
  Close();
  error_.clear();
  const QString path = EndpointPath(title);
  if (path.isEmpty())
    return Fail(QStringLiteral("The message folder is unusable: ") + BusFolderProblem() + '.');
  // The lock, held for the endpoint's life and freed by the kernel when the
  // process dies, tells a live owner of the title from a stale socket file.
  const QByteArray lockPath = QFile::encodeName(path.chopped(5) + ".lock");
  const int fd = open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return Fail(QStringLiteral("Cannot make the lock %1: %2.")
                    .arg(QFile::decodeName(lockPath), QString::fromLocal8Bit(strerror(errno))));
  // Does not wait: a lock held elsewhere means the title is in use. A second endpoint with the
  // same title in this process is refused too, as each open gets its own lock.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return TOpenResult::kTitleTaken;
    return Fail(QStringLiteral("Cannot lock %1: %2.")
                    .arg(QFile::decodeName(lockPath), QString::fromLocal8Bit(strerror(error))));
  }
  // Done only with the lock in hand; otherwise it could delete the socket file of a live endpoint.
  QLocalServer::removeServer(path);
  auto server = std::make_unique<QLocalServer>(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path)) {
    close(fd);
    return Fail(QStringLiteral("Cannot listen at %1: %2.").arg(path, server->errorString()));
  }
  connect(server.get(), &QLocalServer::newConnection, this, &TBusEndpoint::AcceptConnections);
  // From here on Close is responsible for the server and the lock descriptor.
  server_ = server.release();
  lockFd_ = fd;
  title_ = title;
  path_ = path;
  OwnEndpoints().insert(path);
  return TOpenResult::kOpened;
}

void TBusEndpoint::Close() {
  // A null server_ means nothing is open, so Close can be called repeatedly, as Listen and the
  // destructor do.
  if (server_ == nullptr) return;
  OwnEndpoints().erase(path_);
  queue_.clear();
  server_->close();
  delete server_;
  server_ = nullptr;
  // Given up last, so that another process can claim the title only after this socket is gone. The
  // lock file itself stays on disk.
  close(lockFd_);
  lockFd_ = -1;
  title_.clear();
  path_.clear();
}

void TBusEndpoint::AcceptConnections() {
  while (QLocalSocket* s = server_->nextPendingConnection()) {
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    if (!PeerIsSameUser(*s)) {
      s->abort();
      continue;
    }
    // Each connection has its own buffer of unread bytes, dropped when the socket is destroyed.
    inputs_.insert(s, {});
    connect(s, &QObject::destroyed, this, [this, s] { inputs_.remove(s); });
    connect(s, &QLocalSocket::readyRead, this, [this, s] { ReadFrames(s); });
  }
}

void TBusEndpoint::ReadFrames(QLocalSocket* socket) {
  const auto it = inputs_.find(socket);
  if (it == inputs_.end()) return;
  QByteArray& input = *it;
  input.append(socket->readAll());
  for (;;) {
    TBusFrame frame;
    qsizetype used = 0;
    const TBusDecode r = DecodeBusFrame(input, frame, used);
    if (r == TBusDecode::kNeedMore) return;
    // An endpoint accepts only messages and activations; anything else ends the connection, as the
    // stream can no longer be trusted to be in step.
    if (r == TBusDecode::kMalformed ||
        (frame.kind != TBusFrame::kMessage && frame.kind != TBusFrame::kActivate)) {
      input.clear();
      socket->abort();
      return;
    }
    input.remove(0, used);
    TBusFrame taken;
    taken.kind = TBusFrame::kTaken;
    taken.sequence = frame.sequence;
    // Sent before any handler runs, so a slow handler does not use up the sender's take timeout.
    socket->write(EncodeBusFrame(taken));
    socket->flush();
    queue_.push_back({socket, std::move(frame)});
    // Handlers run from the event loop, not from inside this read, so that a
    // handler that waits (a modal question, a broadcast of its own) does not
    // keep later frames on this connection from being taken.
    QMetaObject::invokeMethod(this, &TBusEndpoint::DispatchNext, Qt::QueuedConnection);
  }
}

void TBusEndpoint::DispatchNext() {
  // One call is posted for each frame, and Close may have emptied the queue in between.
  if (queue_.empty()) return;
  TQueued item = std::move(queue_.front());
  queue_.pop_front();
  // A handler may destroy this endpoint, and the sender may hang up meanwhile; both are checked
  // before kDone is written.
  const QPointer<TBusEndpoint> self(this);
  if (item.frame.kind == TBusFrame::kActivate) {
    RaiseProcessRootWindow();
    // A name this process has not registered gives id 0: no signal is emitted, yet kDone still
    // goes back so that the sender stops waiting.
    emit ActivateRequested();
  } else if (const unsigned id = RegisteredMessageId(item.frame.name); id != 0) {
    emit MessageReceived(
        TBusMessage{id, item.frame.name, item.frame.wParam, item.frame.lParam, item.frame.alias});
  }
  if (self && item.socket) {
    TBusFrame done;
    done.kind = TBusFrame::kDone;
    done.sequence = item.frame.sequence;
    item.socket->write(EncodeBusFrame(done));
    item.socket->flush();
  }
}

}  // namespace nv
