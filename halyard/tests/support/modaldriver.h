#pragma once
// Drives a modal window from inside its event loop: the command that shows it
// runs, and once a modal window of the wanted class is up the body acts on it.
// A window the body leaves open is closed, so a failing test cannot hang.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

namespace nvtest {

template <class T>
struct ModalWatch {
  std::function<void(T*)> body;
  T* shown = nullptr;
  bool over = false;
  int tries = 0;
};

template <class T>
void PollModal(const std::shared_ptr<ModalWatch<T>>& watch) {
  if (watch->over) return;
  T* window = qobject_cast<T*>(QApplication::activeModalWidget());
  if (!window) {
    if (++watch->tries < 500) QTimer::singleShot(10, [watch] { PollModal<T>(watch); });
    return;
  }
  watch->over = true;
  watch->shown = window;
  watch->body(window);
  if (window->isVisible()) window->QDialog::done(QDialog::Rejected);
}

template <class T>
T* WhileModal(const std::function<void()>& command, const std::function<void(T*)>& body) {
  auto watch = std::make_shared<ModalWatch<T>>();
  watch->body = body;
  QTimer::singleShot(0, [watch] { PollModal<T>(watch); });
  command();
  watch->over = true;  // a command that showed nothing stops the watch
  return watch->shown;
}

}  // namespace nvtest
