#pragma once
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <functional>

namespace nv {

class TDataSource;

// The buttons of a record navigator, in their order on the bar.
enum class TNavigateBtn { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };
inline constexpr int kNavigateBtnCount = 10;

// A record navigator bound to a data source: buttons that move through the rows,
// insert, delete, edit, post, cancel and refresh, each shown or hidden per use,
// with their captions above the glyphs, laid out horizontally or vertically. A
// button is enabled by the cursor's state and position. Errors of an action
// (a refused post, a key violation) are shown through the host and leave the
// cursor as the failed action left it.
class TDBNavigator : public QWidget {
  Q_OBJECT
 public:
  explicit TDBNavigator(QWidget* parent = nullptr);

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);

  void SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons);
  bool ButtonVisible(TNavigateBtn button) const;
  QToolButton* Button(TNavigateBtn button) const { return buttons_[static_cast<size_t>(button)]; }
  void SetOrientation(Qt::Orientation orientation);
  Qt::Orientation Orientation() const { return orientation_; }
  // Whether Delete asks "Delete record?" before deleting (default true).
  bool ConfirmDelete() const { return confirm_delete_; }
  void SetConfirmDelete(bool confirm) { confirm_delete_ = confirm; }
  // The help context of the bar (the "HelpContext" property).
  void SetHelpContext(int context) { setProperty("HelpContext", context); }

  // Runs the action of a button as a click does.
  void BtnClick(TNavigateBtn button);
  // Enables the buttons after the cursor's state and position.
  void UpdateButtons();

  // Before each action (may throw EAbort to skip it), and after the navigator did
  // its own action (not when the action failed or was skipped).
  std::function<void(TNavigateBtn)> BeforeAction;
  std::function<void(TNavigateBtn)> OnClick;

 protected:
  // A button too narrow for its caption shows its glyph alone, instead of an
  // elided caption.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Bind();
  void Layout();
  bool RunAction(TNavigateBtn button);

  QPointer<TDataSource> source_;
  std::array<QToolButton*, kNavigateBtnCount> buttons_{};
  Qt::Orientation orientation_ = Qt::Horizontal;
  bool confirm_delete_ = true;
  QMetaObject::Connection state_connection_, row_connection_, reset_connection_;
};

}  // namespace nv
