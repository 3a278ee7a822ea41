#include "ui/on_demand_tab.h"

#include <QSignalBlocker>
#include <QTabWidget>
#include <QWidget>

#include <utility>

namespace zorblax {

OnDemandTab::OnDemandTab(QTabWidget* notebook, const QString& title, std::function<QWidget*()> build,
                         QObject* owner)
    : QObject(owner), notebook_(notebook), stand_in_(new QWidget), build_(std::move(build)) {
    notebook_->addTab(stand_in_, title);
    connect(notebook_, &QTabWidget::currentChanged, this, &OnDemandTab::on_current_changed);
}

void OnDemandTab::on_current_changed(int index) {
    if (!built_ && stand_in_ && notebook_->widget(index) == stand_in_) page();
}

QWidget* OnDemandTab::page() {
    if (built_ || !notebook_) return page_;
    built_ = true;
    QWidget* page = build_();
    build_ = nullptr;
    page_ = page;
    const int index = stand_in_ ? notebook_->indexOf(stand_in_) : -1;
    if (index >= 0) {
        // The swap is no change of tab for whoever follows the notebook: the same
        // index stays current, so the notebook's own signals are held meanwhile.
        const bool current = notebook_->currentIndex() == index;
        const QString title = notebook_->tabText(index);
        const QSignalBlocker quiet(notebook_);
        notebook_->removeTab(index);
        notebook_->insertTab(index, page, title);
        if (current) notebook_->setCurrentIndex(index);
    }
    delete stand_in_.data();
    emit page_built(page);
    return page;
}

}  // namespace zorblax
