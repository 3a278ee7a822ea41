#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QTabWidget;
class QWidget;

namespace zorblax {

/** A notebook page that is built the first time it is shown or asked for. Until then
 *  the notebook holds an empty stand-in with the page's title, so the tab is there
 *  from the start; building swaps the page in at the same place, keeping which tab
 *  is current. */
class OnDemandTab : public QObject {
    Q_OBJECT
public:
    /** Adds the tab at the end of `notebook`; `build` makes the page (no parent
     *  needed). `owner` (the parent) is what `build` uses: once it is gone, nothing is
     *  built and the stand-in stays. */
    OnDemandTab(QTabWidget* notebook, const QString& title, std::function<QWidget*()> build, QObject* owner);

    /** The page, built now if it was not; null once the notebook is gone. */
    QWidget* page();
    bool built() const { return built_; }

signals:
    /** The page has just been built and put in the notebook. */
    void page_built(QWidget* page);

private:
    void on_current_changed(int index);

    QPointer<QTabWidget> notebook_;
    QPointer<QWidget> stand_in_;
    QPointer<QWidget> page_;
    std::function<QWidget*()> build_;
    bool built_ = false;
};

}  // namespace zorblax
