#pragma once
// How a window answers while its connection's worker runs a statement or fetches rows. The
// window never waits: it repaints, resizes and answers a screen reader throughout. After a
// moment (so that quick work shows nothing) it shows the busy cursor, disables the controls that
// would start more work (drawn so, and unavailable to a screen reader) and writes a status text;
// all of it goes when the work ends. A disabled control that had the focus hands it to a control
// that stays usable (the editor), which a screen reader then announces with the status, and gets
// it back afterwards. Esc anywhere in the window stops
// the work, and keeps stopping it until it has ended.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <vector>

class QLabel;
class QShortcut;
class QWidget;

namespace ibx {
class TWorker;
}

namespace vcl {

class TLongWork : public QObject {
    Q_OBJECT
public:
    /// `window` owns this object; `worker` must outlive it. `controls` are disabled while work
    /// runs, and `haven` takes the focus from the one that had it; `status` shows `text`
    /// meanwhile.
    TLongWork(QWidget* window, ibx::TWorker& worker, std::vector<QWidget*> controls, QWidget* haven,
              QLabel* status, QString text);
    ~TLongWork() override;
    TLongWork(const TLongWork&) = delete;
    TLongWork& operator=(const TLongWork&) = delete;

    /// How long work runs before the window shows it.
    static constexpr int kShowAfterMs = 100;

private:
    void BusyChanged(bool busy);
    void ShowBusy();
    void Stop();

    QWidget* window_;
    ibx::TWorker& worker_;
    std::vector<QPointer<QWidget>> controls_;
    QPointer<QWidget> haven_;
    QString havenDescription_; ///< the haven's own, while it carries the status
    bool describedHaven_ = false;
    QPointer<QLabel> status_;
    QString text_;
    int token_ = 0;
    QShortcut* esc_;
    QTimer showTimer_;
    QTimer nudgeTimer_;
    bool shown_ = false;
    QPointer<QWidget> focus_;   ///< where the focus was when the controls were disabled
    QPointer<QWidget> movedTo_; ///< where disabling them moved it
};

} // namespace vcl
