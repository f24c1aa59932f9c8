#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

#include "platform/messagebus.h"

namespace nv {

// A program's side of the bus in place of its window procedures: the message
// names it registers, its endpoint under its title, and the handlers each
// frame goes to. A frame runs every handler of its name in the order they were
// added before it is answered; a frame without handler is answered at once.
// An exception a handler raises is shown and the next handler runs.
class TProgramEndpoint : public QObject {
  Q_OBJECT

 public:
  using THandler = std::function<void(const TBusMessage&)>;

  // Registers the message names in the given order (RegisterMessage).
  explicit TProgramEndpoint(const QStringList& messages, QObject* parent = nullptr);
  ~TProgramEndpoint() override;

  // The single-instance test, then the endpoint. When a program of this title
  // runs (also one that took the title after the test), asks it to come to the
  // front and returns false: the starting copy ends. Raises EStartFailure,
  // naming the cause, when the endpoint cannot listen (an unusable bus folder, a
  // socket that cannot be made): the program cannot be found by the others, so
  // it does not start.
  bool Open(const QString& title);

  // The number a registered name was given (0 when not registered).
  unsigned MessageId(const QString& name) const { return RegisteredMessageId(name); }

  // Adds a handler of a message name; returns its ticket for RemoveHandler. With
  // a context, the handler is also taken off when the context is destroyed (a
  // dialog that handles messages while it lives).
  int AddHandler(const QString& name, THandler handler, QObject* context = nullptr);
  void RemoveHandler(int ticket);

  TBusEndpoint& Bus() { return bus_; }

 private:
  struct TEntry {
    int ticket;
    QString name;
    THandler handler;
  };

  void Dispatch(const TBusMessage& message);

  TBusEndpoint bus_;
  std::vector<TEntry> handlers_;
  int nextTicket_ = 1;
};

}  // namespace nv
