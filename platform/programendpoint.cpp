#include "platform/programendpoint.h"

#include <algorithm>

#include "platform/applications.h"
#include "platform/programapplication.h"

namespace nv {

TProgramEndpoint::TProgramEndpoint(const QStringList& messages, QObject* parent) : QObject(parent) {
  for (const QString& name : messages) RegisterMessage(name);
  connect(&bus_, &TBusEndpoint::MessageReceived, this, &TProgramEndpoint::Dispatch);
}

TProgramEndpoint::~TProgramEndpoint() = default;

bool TProgramEndpoint::Open(const QString& title) {
  if (IsApplicationRunning(title)) {
    ActivateApplication(title);
    return false;
  }
  switch (bus_.Listen(title)) {
    case TBusEndpoint::TOpenResult::kOpened:
      return true;
    case TBusEndpoint::TOpenResult::kTitleTaken:
      // Another copy took the title between the test and the open.
      ActivateApplication(title);
      return false;
    case TBusEndpoint::TOpenResult::kFailed:
      break;
  }
  throw EStartFailure((title +
                       QStringLiteral(" cannot start: it cannot open its message endpoint, through which the "
                                      "programs of the suite find each other. ") +
                       bus_.ErrorText())
                          .toStdString());
}

int TProgramEndpoint::AddHandler(const QString& name, THandler handler, QObject* context) {
  const int ticket = nextTicket_++;
  handlers_.push_back({ticket, name, std::move(handler)});
  if (context != nullptr) {
    connect(context, &QObject::destroyed, this, [this, ticket] { RemoveHandler(ticket); });
  }
  return ticket;
}

void TProgramEndpoint::RemoveHandler(int ticket) {
  std::erase_if(handlers_, [ticket](const TEntry& e) { return e.ticket == ticket; });
}

void TProgramEndpoint::Dispatch(const TBusMessage& message) {
  // A handler may add or remove handlers (a dialog it opens or closes): run the
  // ones present when the frame arrived that are still there.
  std::vector<int> tickets;
  for (const TEntry& e : handlers_) {
    if (e.name == message.name) tickets.push_back(e.ticket);
  }
  for (const int ticket : tickets) {
    const auto it = std::find_if(handlers_.begin(), handlers_.end(),
                                 [ticket](const TEntry& e) { return e.ticket == ticket; });
    if (it == handlers_.end()) continue;
    const THandler handler = it->handler;
    // An exception is shown here: escaping, it would leave the frame unanswered
    // and its sender waiting.
    try {
      handler(message);
    } catch (...) {
      ShowEscapedException(std::current_exception());
    }
  }
}

}  // namespace nv
